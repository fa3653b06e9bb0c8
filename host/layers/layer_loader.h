// Loads a layer by path and resolves its entry points, as a host does. The
// platform part (dlopen or LoadLibrary) lives in layer_loader_posix.cpp and
// layer_loader_win.cpp; nothing above this header knows which one is built.
#pragma once

#include <string>

namespace kxhost {

class Layer {
public:
    // Loads the shared library at path; check loaded() and error().
    explicit Layer(const std::string& path);
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    // The entry point of that name, or null.
    template <class Fn>
    Fn entry(const char* name) const
    {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void* symbol(const char* name) const;
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

// The directory holding this program's file.
std::string executableDirectory();

// File name of a layer on this platform: libNAME.so or NAME.dll.
std::string layerFileName(const std::string& name);

bool fileExists(const std::string& path);

}  // namespace kxhost
