#include "support/regular_file.h"

#include <algorithm>

namespace vortelle {

os::InputFile openRegularFile(const std::string& path, std::string& why) {
    os::InputFile file(path);
    why = file.whyNotRegular();
    return why.empty() ? std::move(file) : os::InputFile();
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& why) {
    bytes.clear();
    os::InputFile file = openRegularFile(path, why);
    if (!file.isOpen()) return false;
    char chunk[65536];
    while (bytes.size() < maxBytes) {
        const std::size_t wanted = std::min(sizeof chunk, maxBytes - bytes.size());
        const std::size_t got = file.read(chunk, wanted);
        bytes.append(chunk, got);
        if (got < wanted) break;
    }
    return true;
}

}  // namespace vortelle
