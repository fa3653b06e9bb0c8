// The registry of formats, and what every format shares: opening an input
// (a regular file, recognised by its first bytes), series over several
// files, and results written all or nothing.
#include "image_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>

#include "atomic_output.h"
#include "element_rules.h"
#include "formats.h"
#include "host_error.h"
#include "output_names.h"

namespace kxhost {

namespace fs = std::filesystem;

namespace {

// In the order --help lists them and first bytes are tried.
const std::array<const Format*, 6>& registry()
{
    static const std::array<const Format*, 6> formats = {&tiffFormat(), &fitsFormat(), &hdf5Format(),
                                                         &pgmFormat(),  &ppmFormat(),  &pngFormat()};
    return formats;
}

// Both the list and the extension are padded with spaces so that only whole entries match: in "h5
// hdf5 nxs" the extension "h5" is found as " h5 ", while "df5" is not. An empty extension is
// turned away first.
bool hasExtension(const Format& format, const std::string& extension)
{
    const std::string list = std::string(" ") + format.extensions + " ";
    return !extension.empty() && list.find(" " + extension + " ") != std::string::npos;
}

[[noreturn]] void refuseMissing(const Format& format, const std::string& path)
{
    badInput(std::string(format.name) + " not available: this kxhost was built without " + format.missing + ": " +
             path);
}

// "a directory", "a FIFO" ...: what a path is when it is not a regular file.
std::string kindOf(const fs::file_status& status)
{
    // Statuses without a case of their own share the default text. inputOf() has already refused a
    // missing path, so "not a regular file" does not stand for one.
    switch (status.type()) {
    case fs::file_type::directory: return "a directory";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
    }
}

// Splits file.h5:/dataset when file.h5 is a file and the whole is not.
InputFile inputOf(const std::string& path)
{
    // With no dataset split off, file stays equal to path and dataset stays empty. A path such as
    // run.h5:/entry/data becomes file "run.h5" and dataset "/entry/data", the leading slash kept.
    InputFile input{path, path, "", 0};
    std::error_code error;
    // The last ":/" is the one split on, so an earlier one stays part of the file name. An
    // existing file whose own name contains ":/" wins over the split, and a path that begins with
    // ":/" is left whole.
    const std::size_t colon = path.rfind(":/");
    if (colon != std::string::npos && colon > 0 && !fs::exists(path, error) &&
        fs::exists(path.substr(0, colon), error)) {
        input.file = path.substr(0, colon);
        input.dataset = path.substr(colon + 1);
    }
    // file.h5: with nothing after the colon names no dataset; "no such file" would send the user looking for the file.
    if (path.size() > 1 && path.back() == ':' && !fs::exists(path, error) &&
        fs::is_regular_file(path.substr(0, path.size() - 1), error))
        badInput("cannot read " + path + ": no dataset named after the colon; name one as " +
                 path.substr(0, path.size() - 1) + ":/path/to/dataset, or none for the file's default");
    // status() follows symbolic links, so a link to a regular file is accepted and a dangling one
    // is reported as missing. The error_code overloads keep filesystem failures from throwing,
    // which lets each be reported under the path the user typed.
    const fs::file_status status = fs::status(input.file, error);
    if (error || !fs::exists(status))
        badInput("cannot open " + path + ": " +
                 (error ? error.message() : std::string("No such file or directory")));
    // Before opening: a FIFO would block, a directory or a device is no image file.
    if (!fs::is_regular_file(status)) badInput("cannot read " + path + ": it is " + kindOf(status) + ", not a file");
    input.bytes = fs::file_size(input.file, error);
    if (error) badInput("cannot read " + path + ": " + error.message());
    return input;
}

std::string readableNames()
{
    std::string names;
    for (const Format* format : registry())
        if (format->recognises != nullptr) names += std::string(names.empty() ? "" : ", ") + format->name;
    return names;
}

}  // namespace

// index counts from zero but is shown from one: index 0 of 3 frames gives "a.tif frame 1 of 3". A
// single frame needs no more than the path.
std::string frameName(const std::string& path, uint32_t index, uint32_t frames)
{
    if (frames <= 1) return path;
    return path + " frame " + std::to_string(index + 1) + " of " + std::to_string(frames);
}

void warnAbout(const std::string& message)
{
    // Once per run: a series of many files reopens those it has passed.
    static std::mutex mutex;
    // Messages are compared by their whole text, so the same trouble in two files is reported for
    // each when the path is part of the message. The lock also covers the print, which keeps a
    // message from being printed twice by two threads at once.
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(message).second) std::fprintf(stderr, "kxhost: warning: %s\n", printable(message).c_str());
}

std::string writeFailureCause()
{
    // errno is copied before anything else, since later library calls may change it; for the same
    // reason callers must ask straight after the failed write. Causes outside this list give an
    // empty string, so the result can be appended to a message either way.
    const int cause = errno;
    const bool known = cause == ENOSPC || cause == EFBIG || cause == EIO || cause == EROFS
#ifdef EDQUOT
                       || cause == EDQUOT
#endif
        ;
    return known ? std::string(": ") + std::strerror(cause) : std::string();
}

bool multiplyChecked(uint64_t a, uint64_t b, uint64_t& product)
{
    // Dividing tests for overflow without causing it: with a = 2^32 the quotient is 2^32 - 1, so b
    // = 2^32 is refused. The test on a avoids a division by zero, and on failure product is left
    // as it was.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
    product = a * b;
    return true;
}

void checkFrameSize(const std::string& name, uint64_t width, uint64_t height, uint32_t type)
{
    if (width == 0 || height == 0)
        badInput(name + ": a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                 " elements has no pixels");
    // The limit is on elements, not bytes, and is 2^31 - 1: 46340 x 46340 (2147395600) passes,
    // 46341 x 46341 (2147488281) does not. The product is taken in 64 bits with its own check, so
    // huge sides from a damaged header cannot wrap round to a small count.
    uint64_t count = 0;
    if (!multiplyChecked(width, height, count) || count > uint64_t{std::numeric_limits<int32_t>::max()})
        badInput(name + ": a frame of " + std::to_string(width) + " x " + std::to_string(height) + " " +
                 typeName(type) + " is more than the layers take (fewer than 2^31 elements)");
}

std::unique_ptr<FrameReader> openFrameReader(const std::string& path)
{
    const InputFile input = inputOf(path);
    // A file shorter than 16 bytes leaves the rest zero; got tells the recognisers how many bytes
    // are real, and each must check it before comparing.
    unsigned char head[16] = {};
    std::size_t got = 0;
    {
        std::ifstream file(input.file, std::ios::binary);
        if (!file) badInput("cannot open " + path + ": permission denied or unreadable");
        file.read(reinterpret_cast<char*>(head), sizeof(head));
        // A short read sets the stream's fail state but gcount() is still right, so the state is
        // not tested. Some special files report a size of 0 and yet yield bytes, which is why the
        // test for emptiness asks for both.
        got = static_cast<std::size_t>(file.gcount());
    }
    // A copy that never started, or a file an acquisition created and never wrote: no format to name.
    if (input.bytes == 0 && got == 0) badInput(path + ": the file is empty (0 bytes)");
    for (const Format* format : registry()) {
        if (format->recognises == nullptr || !format->recognises(head, got)) continue;
        // This must come after recognition and before openReader: a file of a known format is then
        // refused by the library it needs rather than as unknown, and a format left out of the
        // build may have a null openReader, as the HDF5 one here does.
        if (format->missing != nullptr) refuseMissing(*format, path);
        // Only HDF5 holds datasets: another file named with one is not silently read whole.
        if (!input.dataset.empty() && format != &hdf5Format())
            badInput("cannot read " + path + ": " + input.file +
                     " is not an HDF5 file, and only HDF5 files hold datasets to name after the colon");
        return format->openReader(input);
    }
    badInput(path + " is in no format kxhost reads (" + readableNames() + ")");
}

Image readImage(const std::string& path) { return readFrame(path, 0); }

// index counts from zero. The file is opened afresh on each call, so going through many frames is
// cheaper with FrameSeries, which keeps readers open.
Image readFrame(const std::string& path, uint32_t index)
{
    const auto reader = openFrameReader(path);
    if (index >= reader->shape().frames)
        badInput(path + " holds " + std::to_string(reader->shape().frames) + " frame(s), not " +
                 std::to_string(index + 1));
    return reader->read(index);
}

ImageShape readImageShape(const std::string& path) { return openFrameReader(path)->shape(); }

std::string formatsRead()
{
    // A format that cannot be read at all is left out, while one whose library is absent is listed
    // and marked, as in "HDF5 (not in this build)".
    std::string names;
    for (const Format* format : registry()) {
        if (format->recognises == nullptr) continue;
        names += std::string(names.empty() ? "" : ", ") + format->name;
        if (format->missing != nullptr) names += " (not in this build)";
    }
    return names;
}

bool haveTiff() { return tiffFormat().missing == nullptr; }
bool havePng() { return pngFormat().missing == nullptr; }
bool haveFits() { return fitsFormat().missing == nullptr; }
bool haveHdf5() { return hdf5Format().missing == nullptr; }

// Series over files ----------------------------------------------------

namespace {

// Files kept open at once: a series of many single-frame files reopens
// those it has passed rather than hold a descriptor for each.
constexpr std::size_t kOpenFiles = 8;

}  // namespace

// Opens each file in turn, so an unreadable or mismatched one is refused before any frame is used.
// Files of 3, 1 and 5 frames get first = 0, 3 and 4, with count_ ending at 9; read() relies on
// these offsets.
FrameSeries::FrameSeries(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        std::unique_ptr<FrameReader> reader = openFrameReader(path);
        const ImageShape shape = reader->shape();
        if (files_.empty()) shape_ = shape;
        // Size and element type must agree, but the number of frames may differ from file to file.
        // The first file is compared with itself and passes, so files_.front() exists whenever the
        // message is built.
        if (shape.width != shape_.width || shape.height != shape_.height || shape.type != shape_.type)
            badInput(path + " holds " + std::to_string(shape.width) + " x " + std::to_string(shape.height) + " " +
                     typeName(shape.type) + ", which differs from the series' " + std::to_string(shape_.width) +
                     " x " + std::to_string(shape_.height) + " " + typeName(shape_.type) + " (from " +
                     files_.front().path + ")");
        for (const std::string& linked : reader->linkedFiles()) linked_.push_back(linked);
        File file{path, count_, shape.frames, nullptr};
        // The first eight readers are kept for the reads to come; later ones are closed at the end
        // of their turn and reopened by readerOf().
        if (opened_ < kOpenFiles) {
            file.reader = std::move(reader);
            ++opened_;
        }
        files_.push_back(std::move(file));
        count_ += shape.frames;
    }
    // The shape's frame count is 32 bits and is capped rather than wrapped; count_ keeps the full
    // number, and read() checks against that.
    shape_.frames = static_cast<uint32_t>(std::min<std::size_t>(count_, std::numeric_limits<uint32_t>::max()));
}

FrameSeries::~FrameSeries() = default;

// The caller must hold mutex_, since this changes readers and opened_. The reference returned is
// good only until another call closes that reader.
FrameReader& FrameSeries::readerOf(File& file)
{
    if (file.reader) return *file.reader;
    // Close the file longest passed to keep the number open bounded.
    if (opened_ >= kOpenFiles)
        for (File& other : files_)
            if (other.reader && &other != &file) {
                // The first open file in series order is closed: with ten files read in order,
                // file 8 (from zero) displaces file 0 and file 9 displaces file 1. opened_ drops
                // before the new file is opened, so it stays true if that open throws.
                other.reader.reset();
                --opened_;
                break;
            }
    file.reader = openFrameReader(file.path);
    ++opened_;
    // The frame count is compared too, unlike in the constructor: the offsets of all later files
    // were summed from it.
    const ImageShape& shape = file.reader->shape();
    if (shape.width != shape_.width || shape.height != shape_.height || shape.type != shape_.type ||
        shape.frames != file.frames)
        badInput(file.path + " changed while kxhost was reading the series");
    return *file.reader;
}

void FrameSeries::read(std::size_t k, Image& frame)
{
    throwIfInterrupted();
    // Held through the read itself, not only the lookup, because another thread's call could
    // otherwise close the reader in use.
    std::lock_guard lock(mutex_);
    // Finds the first file that starts beyond k; the one before it holds the frame. With first =
    // 0, 3, 4, k = 3 gives the second file's frame 0 and k = 8 the third file's frame 4. A file
    // without frames shares its offset with the next one and is passed over.
    const auto after = std::upper_bound(files_.begin(), files_.end(), k,
                                        [](std::size_t index, const File& file) { return index < file.first; });
    if (k >= count_ || after == files_.begin()) badInput("the series has " + std::to_string(count_) + " frames");
    File& file = *(after - 1);
    readerOf(file).read(static_cast<uint32_t>(k - file.first), frame);
}

// Output ---------------------------------------------------------------

const Format& outputFormatFor(const std::string& path, uint32_t type)
{
    // names gathers the extensions of the writable formats as the loop goes, for the refusal at
    // the end. A format missing from the build is still chosen here; AtomicSeriesWriter then
    // refuses it by its library.
    const std::string extension = extensionOf(path);
    std::string names;
    for (const Format* format : registry()) {
        if (format->holds == nullptr) continue;
        std::string list = format->extensions;
        for (std::size_t start = 0; start < list.size();) {
            // Without a further space find() gives npos, which min() turns into the list's end.
            // "h5 hdf5 nxs" is cut at 2, 7 and 11 into ".h5, .hdf5, .nxs".
            const std::size_t end = std::min(list.find(' ', start), list.size());
            names += (names.empty() ? "." : ", .") + list.substr(start, end - start);
            start = end + 1;
        }
        if (!hasExtension(*format, extension)) continue;
        if (!format->holds(type))
            badArgument("cannot write " + typeName(type) + " elements to " + path + ": ." + extension + " holds " +
                        format->holdsText + " (name the file .tif for " + typeName(type) + ")");
        return *format;
    }
    badArgument("cannot tell the format of " + path + " from its extension: name it " + names);
}

bool holdsSeries(const Format& format) { return format.holdsSeries; }

namespace {

// Writes through the format into files staged by a transaction; commit()
// completes them and moves them into place together.
class AtomicSeriesWriter : public SeriesWriter {
public:
    AtomicSeriesWriter(const std::string& path, const SeriesDescription& series, const Format& format)
        : path_(path), series_(series), format_(format)
    {
        if (format.missing != nullptr) refuseMissing(format, path);
        // Every name is checked, and our directory made, before any work.
        const std::size_t files = series.stack ? 1 : std::max<std::size_t>(series.count, 1);
        for (std::size_t k = 1; k <= files; ++k) {
            const std::string target = series.stack ? path : numberedPath(path, k, files);
            staged_.push_back({target, transaction_.stage(target)});
        }
        // A stack has one writer, open from here to commit(). Numbered files get theirs one at a
        // time in append(), so a long series does not hold them all open.
        if (series.stack) current_ = format.openWriter(staged_.front().second, path, series);
    }

    void append(const Image& image) override
    {
        throwIfInterrupted();
        if (series_.stack) return current_->append(image);
        if (written_ >= staged_.size())
            badInput("more results than the " + std::to_string(staged_.size()) + " announced for " + path_);
        SeriesDescription one = series_;  // each numbered file carries the history
        one.count = 1;
        const auto& [target, file] = staged_[written_];
        const std::unique_ptr<SeriesWriter> writer = format_.openWriter(file, target, one);
        writer->append(image);
        // This completes the staged file only; it reaches its final name in commit(). written_
        // rises afterwards, so a result that failed is not counted.
        writer->commit();
        ++written_;
    }

    void commit() override
    {
        // The order matters: the format finishes its file, the writer is destroyed, the count is
        // checked, and only then does the transaction move anything. A throw at any earlier step
        // leaves the transaction uncommitted.
        if (current_) current_->commit();
        current_.reset();
        if (!series_.stack && written_ != staged_.size())
            badInput(path_ + ": " + std::to_string(written_) + " of " + std::to_string(staged_.size()) +
                     " results written; none kept");
        transaction_.commit();
        // Files numbered past the results from an earlier, longer run are kept, but would pass as part of this one.
        if (!series_.stack && staged_.size() > 1) {
            // Only the next number is looked for: after 5 results, the sixth name.
            // symlink_status() does not follow links, so a dangling link counts as a leftover too.
            // The results are already in place, hence a warning and not a refusal.
            const std::string next = numberedPath(path_, staged_.size() + 1, staged_.size());
            std::error_code error;
            if (fs::exists(fs::symlink_status(next, error)))
                warnAbout(next + " is left from before: this run's " + std::to_string(staged_.size()) +
                          " results end at " + staged_.back().first +
                          ", and the files numbered past it are not its own");
        }
    }

private:
    std::string path_;
    SeriesDescription series_;
    const Format& format_;
    OutputTransaction transaction_;
    std::vector<std::pair<std::string, std::string>> staged_;  // target, where it is written
    // Set only for a stack; null means numbered files.
    std::unique_ptr<SeriesWriter> current_;
    // Counts numbered files only; appends to a stack do not change it.
    std::size_t written_ = 0;
};

}  // namespace

std::unique_ptr<SeriesWriter> openSeriesWriter(const std::string& path, const SeriesDescription& series)
{
    // The refusals here come before the writer is built, so a bad name or size stages no file.
    const Format& format = outputFormatFor(path, series.type);
    if (series.stack && !format.holdsSeries)
        badArgument("cannot write a series into the one file " + path + ": name it .tif, .tiff, .fits or .h5");
    // libpng's own limit on a side (PNG_USER_WIDTH_MAX and _HEIGHT_MAX), which it would report only on
    // writing, as "Invalid IHDR data".
    constexpr uint32_t kLargestPngSide = 1000000;
    if (&format == &pngFormat() && (series.width > kLargestPngSide || series.height > kLargestPngSide))
        badArgument("cannot write " + path + ": a PNG takes at most " + std::to_string(kLargestPngSide) +
                    " pixels a side, the results are " + std::to_string(series.width) + " x " +
                    std::to_string(series.height) + "; name it .tif");
    return std::make_unique<AtomicSeriesWriter>(path, series, format);
}

void writeImage(const std::string& path, const Image& image)
{
    // One image takes the same route as a series of one numbered file, so it too is staged first
    // and moved only by commit().
    const auto writer = openSeriesWriter(path, {image.type, image.width, image.height, 1, false, {}});
    writer->append(image);
    writer->commit();
}

}  // namespace kxhost
