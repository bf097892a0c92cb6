// Paths inside a data folder.
#include "support/data_folder.h"

namespace vortelle {

std::string_view dataFolderName(DataFolderPart part) {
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

std::array<std::string, 2> dataFolderPartCandidates(DataFolderPart part) {
    return {std::string(dataFolderName(part)),
            std::string(dataFolderName(DataFolderPart::engineFiles)) +
                std::string(dataFolderName(part))};
}

std::string dataFolderPath(std::string_view dataFolder, DataFolderPart part,
                           std::string_view name) {
    const std::string_view folder = dataFolderName(part);
    std::string path;
    path.reserve(dataFolder.size() + 1 + folder.size() + name.size());
    path += dataFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += folder;
    path += name;
    return path;
}

}  // namespace vortelle
