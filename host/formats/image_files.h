// Image files as kxhost reads and writes them: the one interface every
// command, test and server goes through.
//
// Reading: openFrameReader(path) opens a file once, recognising its format
// by its first bytes (TIFF and BigTIFF, FITS, HDF5, binary PGM), checks
// every header against what the file really holds, and hands out its
// frames; read them in order for the cost of one walk through the file.
// FrameSeries puts the frames of several files in a row for the series
// pipeline. Every failure is a HostError whose message names the file, the
// frame of a series and the cause; a file that ends before its headers say
// it does is a failure, never a shorter series.
//
// Writing: openSeriesWriter(path, series) writes into a temporary directory
// beside path and moves the results into place only on commit(): a writer
// destroyed without commit (an error, SIGINT or SIGTERM, a full disk)
// removes what it wrote and leaves every existing file as it was. Several
// numbered results appear together or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image.h"

namespace kxhost {

// Size and element type of a file's frames, and how many it holds.
struct ImageShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t type = 0;
    uint32_t frames = 1;
};

// An open image file. Not for several threads at once (FrameSeries is).
class FrameReader {
public:
    virtual ~FrameReader() = default;
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The path as the user named it (an HDF5 path may end in :/dataset).
    const std::string& path() const { return path_; }
    // Every frame has this width, height and type (checked on opening).
    const ImageShape& shape() const { return shape_; }

    // Files other than path() that the frames are read from (the data files
    // an HDF5 file links to or maps): results must not overwrite them either.
    virtual std::vector<std::string> linkedFiles() const { return {}; }

    // Frame index (from 0, below shape().frames) into frame, reusing its
    // buffer. Reading in order is cheapest; any order works.
    virtual void read(uint32_t index, Image& frame) = 0;
    Image read(uint32_t index)
    {
        Image frame;
        read(index, frame);
        return frame;
    }

protected:
    FrameReader(std::string path, ImageShape shape) : path_(std::move(path)), shape_(shape) {}

private:
    std::string path_;
    ImageShape shape_;
};

// Opens path (HostError when it is not a regular file, is damaged, or is
// in no format kxhost reads). An HDF5 file takes the dataset
// /entry/data/data, else the data files a master file links as
// /entry/data/data_000001 ... in a row, else its NeXus default, else its
// only 3-D dataset; file.h5:/group/name names one.
std::unique_ptr<FrameReader> openFrameReader(const std::string& path);

// One frame of a file: the first unless index says otherwise. Opens the
// file for each call: for a series, keep a FrameReader or a FrameSeries.
Image readImage(const std::string& path);
Image readFrame(const std::string& path, uint32_t index);
// The shape of a file's frames, from its headers.
ImageShape readImageShape(const std::string& path);

// The frames of several files in order, as one series of one shape and type
// (HostError on opening when the files differ). read() may be called from
// any thread; calls are served one at a time, each file opened once and
// read in order as long as the calls come in order.
class FrameSeries {
public:
    explicit FrameSeries(const std::vector<std::string>& paths);
    ~FrameSeries();
    FrameSeries(const FrameSeries&) = delete;
    FrameSeries& operator=(const FrameSeries&) = delete;

    // width, height, type of every frame; frames is the series' length.
    const ImageShape& shape() const { return shape_; }
    std::size_t count() const { return count_; }
    // Every file's linkedFiles(), found on opening.
    const std::vector<std::string>& linkedFiles() const { return linked_; }
    // Frame k (from 0) of the series into frame. HostError naming the file
    // and the frame; also once SIGINT or SIGTERM asked kxhost to stop.
    void read(std::size_t k, Image& frame);

private:
    struct File {
        std::string path;
        std::size_t first = 0;  // series index of the file's first frame
        uint32_t frames = 0;
        std::unique_ptr<FrameReader> reader;  // open while the series is near it
    };
    FrameReader& readerOf(File& file);

    std::mutex mutex_;
    std::vector<File> files_;
    ImageShape shape_;
    std::size_t count_ = 0;
    std::size_t opened_ = 0;
    std::vector<std::string> linked_;
};

// What a series of results will be, known before the first is written.
struct SeriesDescription {
    uint32_t type = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::size_t count = 1;
    bool stack = false;                // one file (multi-page TIFF, FITS cube, HDF5 dataset), else numbered files
    std::vector<std::string> history;  // how the results were made: FITS HISTORY cards, HDF5 attributes
};

// Results appended one after the other, then committed together.
class SeriesWriter {
public:
    virtual ~SeriesWriter() = default;
    virtual void append(const Image& image) = 0;
    // Completes the files and moves them into place; HostError when they
    // cannot be completed (nothing is then left behind).
    virtual void commit() = 0;
};

// A format kxhost writes (see formats.h); chosen by a file name's extension.
struct Format;

// The format path's extension names (.tif .tiff .fits .fit .fts .h5 .hdf5
// .nxs .png .pgm .ppm, any case). HostError (bad argument) for another
// extension, or for an element type that format cannot hold; checked
// before any work is done.
const Format& outputFormatFor(const std::string& path, uint32_t type);
// Whether the format holds a series of frames in one file.
bool holdsSeries(const Format& format);

// The results into path: one file when series.stack (the format must hold a
// series), else path itself for one result and numbered files
// (out-0001.tif, ...) for more. HostError before anything is written when
// path (or a numbered name) is a directory or another non-regular file, or
// its directory is missing.
std::unique_ptr<SeriesWriter> openSeriesWriter(const std::string& path, const SeriesDescription& series);

// One image into path, in the format its extension names, all or nothing.
void writeImage(const std::string& path, const Image& image);

// The formats this build reads, for --help: "TIFF and BigTIFF, FITS, ...".
std::string formatsRead();

// Whether this build has each library's format (a Windows build may have netpbm only).
bool haveTiff();
bool havePng();
bool haveFits();
bool haveHdf5();

}  // namespace kxhost
