// What a file format is to kxhost: one record per format, in one file pair
// each, listed once in the registry (image_files.cpp). A format whose
// library this build lacks keeps its record, with missing set, so that its
// files are refused by name rather than taken for something else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "image_files.h"

namespace kxhost {

// An input file as a reader opens it; checked to be a regular file.
struct InputFile {
    std::string path;     // as the user named it: what messages say
    std::string file;     // the file itself (path without an HDF5 ":/dataset")
    std::string dataset;  // the HDF5 dataset named after the colon, or ""
    uint64_t bytes = 0;   // the file's size: no header may claim more
};

struct Format {
    const char* name;        // "TIFF", as messages and --help say it
    const char* extensions;  // lower case, space separated: "tif tiff"
    const char* missing;     // nullptr in a build that has the format, else the library it lacks
    // Whether a file's first bytes are this format's; nullptr when kxhost does not read it.
    bool (*recognises)(const unsigned char* head, std::size_t bytes);
    std::unique_ptr<FrameReader> (*openReader)(const InputFile& input);
    // The element types it holds (nullptr when kxhost does not write it), said in words for messages.
    bool (*holds)(uint32_t type);
    const char* holdsText;
    bool holdsSeries;
    // A writer of series into file, named name in messages; its commit()
    // completes the file, which the caller then moves into place.
    std::unique_ptr<SeriesWriter> (*openWriter)(const std::string& file, const std::string& name,
                                                const SeriesDescription& series);
};

const Format& tiffFormat();
const Format& fitsFormat();
const Format& hdf5Format();
const Format& pgmFormat();
const Format& ppmFormat();
const Format& pngFormat();

// "x.tif" for a file of one frame, "x.tif frame 3 of 40" in a series.
std::string frameName(const std::string& path, uint32_t index, uint32_t frames);

// HostError naming the frame unless width x height type is an image the
// layers take: at least 1 x 1, fewer than 2^31 elements.
void checkFrameSize(const std::string& name, uint64_t width, uint64_t height, uint32_t type);

// "kxhost: warning: message" on standard error, once per run: what a
// reader takes on trust or chooses, said where the job goes on.
void warnAbout(const std::string& message);

// ": No space left on device" where errno says why a write just failed (a
// full disk, a file-size limit, a quota, an I/O error, a read-only file
// system), else "": for libraries that report a failed write without it.
std::string writeFailureCause();

// a x b, or nothing (false) when the product passes 2^64.
bool multiplyChecked(uint64_t a, uint64_t b, uint64_t& product);

}  // namespace kxhost
