/*
 * Each object owns at most one dynamic loader handle, which open() gets from dlopen, symbol()
 * looks names up through, and close() gives back; moving hands it over and leaves the source
 * closed, so addresses got from symbol() must not be used once the owning object is closed,
 * reopened or destroyed.
 */
#include "engine/core/PluginLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace vexlin {

PluginLibrary::~PluginLibrary() { close(); }

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept
{
    // Without this test a self-move would close the library it should keep.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool PluginLibrary::open(const std::string& programDirectory, const std::string& fileName)
{
    close();
    error_.clear();
    if (programDirectory.empty()) {
        error_ = "the program directory is unknown";
        return false;
    }
    const std::string path = programDirectory + "/" + fileName;
    // A path with a "/" is opened as it stands: the loader's search path plays
    // no part.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror forgets its message once read, so it is called once and the text kept.
        const char* text = dlerror();
        error_ = text != nullptr ? text : path + ": cannot be opened";
        return false;
    }
    return true;
}

void PluginLibrary::close()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* PluginLibrary::symbol(const char* name) const
{
    if (handle_ == nullptr) {
        return nullptr;
    }
    return dlsym(handle_, name);
}

} // namespace vexlin
