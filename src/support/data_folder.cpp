// Paths inside a data folder.
#include "support/data_folder.h"

namespace vortelle {
namespace {

// folderName turns a part into a subfolder name that already ends in '/', and dataFolderPath puts
// it between the data folder and the file name.
std::string_view folderName(DataFolderPart part) {
    switch (part) {
        case DataFolderPart::presets:
            return "presets/";
        case DataFolderPart::textures:
            return "textures/";
        case DataFolderPart::engineFiles:
            return "data/";
    }
    return {};
}

}  // namespace

std::string dataFolderPath(std::string_view dataFolder, DataFolderPart part,
                           std::string_view name) {
    const std::string_view folder = folderName(part);
    std::string path;
    path.reserve(dataFolder.size() + 1 + folder.size() + name.size());
    path += dataFolder;
    // The empty test comes first because back() on an empty string is undefined.
    if (!path.empty() && path.back() != '/') path += '/';
    path += folder;
    path += name;
    return path;
}

}  // namespace vortelle
