#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host_error.h"
#include "image_files.h"

namespace kxhost {

namespace {

enum class FileFormat { Pgm, Tiff };

// The format by the file's first bytes.
FileFormat formatOf(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) badInput("cannot open " + path + ": " + std::strerror(errno));
    unsigned char magic[4] = {};
    const std::size_t got = std::fread(magic, 1, sizeof(magic), file);
    std::fclose(file);
    if (got >= 2 && magic[0] == 'P' && magic[1] == '5') return FileFormat::Pgm;
    if (got == 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                     (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42)))
        return FileFormat::Tiff;
    badInput(path + " is neither a TIFF nor a binary PGM (P5) file");
}

}  // namespace

Image readImage(const std::string& path)
{
    return formatOf(path) == FileFormat::Pgm ? readPgm(path) : readTiff(path);
}

ImageShape readImageShape(const std::string& path)
{
    return formatOf(path) == FileFormat::Pgm ? readPgmShape(path) : readTiffShape(path);
}

}  // namespace kxhost
