// A plug-in library opened from the program directory, and the entry points
// looked up in it by name. Plug-ins are never searched for anywhere else:
// not in the working directory, not by the loader's own search path.
#pragma once

#include <string>

namespace vexlin {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;

    // Opens programDirectory/fileName. On failure returns false and keeps
    // the loader's error text in error(). An empty program directory (the
    // program could not be found) is a failure too: there is nowhere safe
    // to load from.
    bool open(const std::string& programDirectory, const std::string& fileName);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

    // The entry point of that name, or nullptr.
    void* symbol(const char* name) const;

    template <typename Function>
    Function entry(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace vexlin
