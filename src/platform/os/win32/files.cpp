// Files and folders through the wide Windows calls. Names reach the system
// as UTF-16 converted from UTF-8; "nul.vort" and the like name devices here,
// which isRegular() tells apart from files.
#include "platform/os/files.h"

#include <windows.h>

#include "platform/os/win32/wide.h"

namespace vortelle::os {
namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::intptr_t openForReading(const std::wstring& path) {
    // Sharing everything, so that a preset being rewritten by an editor can
    // still be read; a pipe or device opens without waiting.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle);
}

// The system's text for an error code, in UTF-8, without the line break it ends in.
std::string systemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        length ? toUtf8(std::wstring(text, length)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

const char* const kPathSeparators = "/\\";

bool pathExists(const std::string& path) {
    return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(toWide(path).c_str(), toWide(mode).c_str());
}

InputFile::InputFile(const std::string& path) : handle_(openForReading(toWide(path))) {
    if (!isOpen()) openError_ = GetLastError();
}

InputFile::~InputFile() {
    if (isOpen()) {
        CloseHandle(handleOf(handle_));
    }
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kClosed;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (isOpen()) {
            CloseHandle(handleOf(handle_));
        }
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

bool InputFile::isRegular() const {
    if (!isOpen() || GetFileType(handleOf(handle_)) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(handleOf(handle_), &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::string InputFile::whyNotRegular() const {
    if (!isOpen()) return systemMessage(openError_);
    switch (GetFileType(handleOf(handle_))) {
        case FILE_TYPE_PIPE:
            return "is not a regular file (a pipe)";
        case FILE_TYPE_CHAR:
            return "is not a regular file (a character device)";
        case FILE_TYPE_DISK:
            break;
        default:
            return "is not a regular file (of an unknown kind)";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handleOf(handle_), &info)) return systemMessage(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "Is a directory";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        return "is not a regular file (a device)";
    }
    return {};
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
    std::size_t have = 0;
    while (isOpen() && have < size) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(size - have);
        if (!ReadFile(handleOf(handle_), buffer + have, wanted, &got, nullptr) || got == 0) {
            break;
        }
        have += got;
        if (got < wanted) {
            break;  // a file reads short only at its end
        }
    }
    return have;
}

struct FolderListing::State {
    std::wstring folder;  // with a trailing separator
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found{};
    bool pending = false;  // found holds an entry not yet handed out
};

FolderListing::FolderListing(const std::string& folder) {
    auto* state = new State;
    state->folder = toWide(folder);
    if (!state->folder.empty() && state->folder.back() != L'/' && state->folder.back() != L'\\') {
        state->folder += L'/';
    }
    state->find = FindFirstFileExW((state->folder + L"*").c_str(), FindExInfoBasic, &state->found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (state->find == INVALID_HANDLE_VALUE) {
        delete state;
        return;
    }
    state->pending = true;
    state_ = state;
}

FolderListing::~FolderListing() {
    if (state_) {
        FindClose(state_->find);
        delete state_;
    }
}

bool FolderListing::isOpen() const { return state_ != nullptr; }

bool FolderListing::next(FolderEntry& entry) {
    if (!state_) {
        return false;
    }
    if (!state_->pending && !FindNextFileW(state_->find, &state_->found)) {
        return false;
    }
    state_->pending = false;
    const DWORD attributes = state_->found.dwFileAttributes;
    entry.name = toUtf8(state_->found.cFileName);
    // A link to a folder carries the folder attribute; other links, whether
    // they lead anywhere or not, are files that the open may refuse.
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        entry.kind = EntryKind::folder;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
        entry.kind = EntryKind::other;
    } else {
        entry.kind = EntryKind::file;
    }
    entry.listedAsRegular = entry.kind == EntryKind::file && !link;
    return true;
}

InputFile FolderListing::open(const std::string& name) const {
    InputFile file;
    if (state_) {
        file.handle_ = openForReading(state_->folder + toWide(name));
        if (!file.isOpen()) file.openError_ = GetLastError();
    }
    return file;
}

}  // namespace vortelle::os
