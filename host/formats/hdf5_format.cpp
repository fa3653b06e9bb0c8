// HDF5 stacks through libhdf5, as facility detectors write them: a 2-D
// dataset is one frame, a 3-D dataset (frames, rows, columns) a series. A
// file without a named dataset gives the NeXus/areaDetector default
// /entry/data/data, else a master file's linked data files in a row, else
// the dataset its NeXus attributes name, else its only 3-D dataset. Results go to one dataset
// /entry/data/data, one chunk per frame, under groups carrying the NeXus
// NX_class attributes; the steps that made them are the dataset's
// attribute "history", as FITS keeps them in HISTORY cards.
//
// A series is read on worker threads while results are written on the
// main one, and a libhdf5 need not be built thread-safe (Debian's is):
// every use of the library holds one lock.
#include <hdf5.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "element_rules.h"
#include "formats.h"
#include "host_error.h"

namespace kxhost {

namespace {

std::recursive_mutex& libraryLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// libhdf5 prints its error stack unless told not to; kxhost says the cause
// itself. A thread-safe libhdf5 keeps that setting, with the stack, for
// each thread: a frame read on a worker thread printed libhdf5's stack
// beside kxhost's message. Nor may it close files at exit: a file whose
// writing failed (a full disk) could not be closed, and libhdf5 1.10
// crashes closing it a second time then. Files kxhost completes are closed
// when they are complete.
void quietLibrary()
{
    static std::once_flag atExit;
    std::call_once(atExit, [] { H5dont_atexit(); });
    thread_local bool quiet = false;
    if (!quiet) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    quiet = true;
}

// One use of the library: its lock held, its messages quiet on this thread.
class LibraryUse {
public:
    LibraryUse() { quietLibrary(); }

private:
    std::lock_guard<std::recursive_mutex> lock_{libraryLock()};
};

// The innermost message of libhdf5's error stack: the cause, where the outer ones say where.
std::string hdf5Cause()
{
    std::string cause;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_UPWARD,
        [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
            auto* text = static_cast<std::string*>(data);
            if (text->empty() && error->desc != nullptr) *text = error->desc;
            return 0;
        },
        &cause);
    H5Eclear2(H5E_DEFAULT);
    // A failed read or write of the file describes the whole call (time, buffer, byte counts);
    // the system's own words ("No space left on device") are the cause.
    const std::string marker = "error message = '";
    const std::size_t start = cause.find(marker);
    if (start != std::string::npos) {
        const std::size_t end = cause.find('\'', start + marker.size());
        const std::string what = cause.substr(0, cause.find_first_of(":,"));  // "file write failed"
        if (end != std::string::npos)
            cause = what + ": " + cause.substr(start + marker.size(), end - start - marker.size());
    }
    return cause.empty() ? "libhdf5 failed" : cause;
}

// An HDF5 identifier closed by its own close function.
class Handle {
public:
    Handle() = default;
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = -1; }
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(id_, other.id_);
        std::swap(close_, other.close_);
        return *this;
    }
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    // Closes now; false when closing failed (the data may not be on disk).
    bool reset()
    {
        const hid_t id = id_;
        id_ = -1;
        return id < 0 || close_(id) >= 0;
    }

private:
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

struct TypeLayout {
    uint32_t type;
    H5T_class_t typeClass;
    std::size_t size;
    bool isSigned;
    hid_t (*memory)();  // the native type, resolved when used (the H5T_NATIVE_ names are calls)
};

const TypeLayout kTypes[] = {
    {KXD_U8, H5T_INTEGER, 1, false, [] { return H5T_NATIVE_UINT8; }},
    {KXD_I8, H5T_INTEGER, 1, true, [] { return H5T_NATIVE_INT8; }},
    {KXD_U16, H5T_INTEGER, 2, false, [] { return H5T_NATIVE_UINT16; }},
    {KXD_I16, H5T_INTEGER, 2, true, [] { return H5T_NATIVE_INT16; }},
    {KXD_U32, H5T_INTEGER, 4, false, [] { return H5T_NATIVE_UINT32; }},
    {KXD_I32, H5T_INTEGER, 4, true, [] { return H5T_NATIVE_INT32; }},
    {KXD_F32, H5T_FLOAT, 4, true, [] { return H5T_NATIVE_FLOAT; }},
    {KXD_F64, H5T_FLOAT, 8, true, [] { return H5T_NATIVE_DOUBLE; }},
};

const TypeLayout* layoutOfType(uint32_t type)
{
    for (const TypeLayout& layout : kTypes)
        if (layout.type == type) return &layout;
    return nullptr;
}

bool isHdf5(const unsigned char* head, std::size_t bytes)
{
    return bytes >= 8 && std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) == 0;
}

// The datasets of rank 3 in a file, by path.
std::vector<std::string> datasetsOfRankThree(hid_t file)
{
    std::vector<std::string> found;
    H5Ovisit(
        file, H5_INDEX_NAME, H5_ITER_NATIVE,
        [](hid_t root, const char* name, const H5O_info_t* info, void* data) -> herr_t {
            if (info->type != H5O_TYPE_DATASET) return 0;
            Handle dataset(H5Dopen2(root, name, H5P_DEFAULT), H5Dclose);
            if (!dataset.valid()) return 0;
            Handle space(H5Dget_space(dataset.get()), H5Sclose);
            if (H5Sget_simple_extent_ndims(space.get()) == 3)
                static_cast<std::vector<std::string>*>(data)->push_back(std::string("/") + name);
            return 0;
        },
        &found);
    H5Eclear2(H5E_DEFAULT);
    return found;
}

// The most a dataset's filters expand its stored chunks: none and the
// checksum keep the size, shuffling moves bytes only, deflate stops near
// 1032:1; for the others (LZ4, Blosc, bitshuffle, zstd ...) a bound no real
// file comes near.
uint64_t mostExpansion(hid_t properties)
{
    uint64_t most = 1;
    const int filters = H5Pget_nfilters(properties);
    for (int k = 0; k < filters; ++k) {
        unsigned flags = 0;
        std::size_t values = 0;
        unsigned configuration = 0;
        const H5Z_filter_t filter =
            H5Pget_filter2(properties, static_cast<unsigned>(k), &flags, &values, nullptr, 0, nullptr, &configuration);
        if (filter == H5Z_FILTER_DEFLATE)
            most = std::max<uint64_t>(most, 1040);
        else if (filter != H5Z_FILTER_SHUFFLE && filter != H5Z_FILTER_FLETCHER32)
            most = 32768;
    }
    return most;
}

class Hdf5Reader : public FrameReader {
public:
    Hdf5Reader(const std::string& path, ImageShape shape, Handle file, Handle dataset, const TypeLayout* layout,
               bool cube, std::vector<hsize_t> chunk, uint64_t expansion, std::string unavailableFilter)
        : FrameReader(path, shape),
          file_(std::move(file)),
          dataset_(std::move(dataset)),
          layout_(layout),
          cube_(cube),
          chunk_(std::move(chunk)),
          expansion_(expansion),
          unavailableFilter_(std::move(unavailableFilter))
    {
        // The file the data is in (another one behind an external link), and its size now.
        Handle holder(H5Iget_file_id(dataset_.get()), H5Fclose);
        const ssize_t length = holder.valid() ? H5Fget_name(holder.get(), nullptr, 0) : -1;
        if (length > 0) {
            dataFile_.assign(static_cast<std::size_t>(length) + 1, '\0');
            H5Fget_name(holder.get(), dataFile_.data(), dataFile_.size());
            dataFile_.resize(static_cast<std::size_t>(length));
#if !defined(_WIN32)
            // The file as opened, by its descriptor: one removed (rm) while it is read still reads whole.
            Handle access(H5Fget_access_plist(holder.get()), H5Pclose);
            void* handle = nullptr;
            if (access.valid() && H5Pget_driver(access.get()) == H5FD_SEC2 &&
                H5Fget_vfd_handle(holder.get(), H5P_DEFAULT, &handle) >= 0 && handle != nullptr)
                descriptor_ = *static_cast<int*>(handle);
#endif
            if (!currentSize(dataFileBytes_)) dataFile_.clear();
        }
        H5Eclear2(H5E_DEFAULT);
    }
    ~Hdf5Reader() override
    {
        const LibraryUse use;
        dataset_.reset();
        file_.reset();
    }

    void read(uint32_t index, Image& frame) override
    {
        const ImageShape& s = shape();
        if (index >= s.frames)
            badInput(path() + " holds " + std::to_string(s.frames) + " frame(s), not " + std::to_string(index + 1));
        const LibraryUse use;
        checkChunksStored(index);
        frame.width = s.width;
        frame.height = s.height;
        frame.type = s.type;
        frame.bytes.resize(frame.elementCount() * kx::elementSize(s.type));
        Handle space(H5Dget_space(dataset_.get()), H5Sclose);
        const hsize_t start[3] = {index, 0, 0};
        const hsize_t count[3] = {1, s.height, s.width};
        const hsize_t memoryDims[2] = {s.height, s.width};
        Handle memory(H5Screate_simple(2, memoryDims, nullptr), H5Sclose);
        const bool selected =
            !cube_ || H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0;
        if (!selected || H5Dread(dataset_.get(), layout_->memory(), memory.get(), space.get(), H5P_DEFAULT,
                                 frame.bytes.data()) < 0) {
            const std::string cause = hdf5Cause();
            badInput(frameName(path(), index, s.frames) + ": cannot read the HDF5 data: " +
                     (unavailableFilter_.empty() ? cause : unavailableFilter_));
        }
        checkNotCut(index);
        if (!unrecorded_.empty() && !warned_ && isAllFill(frame)) {
            warned_ = true;
            warnAbout(frameName(path(), index, s.frames) +
                      ": every element is the dataset's fill value, which is how a frame never written reads (an "
                      "acquisition stopped early?); stored " + unrecorded_ +
                      ", the file does not record which frames were written; later such frames are not named");
        }
    }

    std::vector<std::string> linkedFiles() const override { return linked_; }
    void addLinkedFile(const std::string& file)
    {
        if (std::find(linked_.begin(), linked_.end(), file) == linked_.end()) linked_.push_back(file);
    }

    // Where the file cannot tell a frame never written from one written:
    // how its data is stored, in words, and one element of its fill value.
    void fillValueMayHide(std::string layout, std::vector<unsigned char> fill)
    {
        unrecorded_ = std::move(layout);
        fill_ = std::move(fill);
    }

private:
    // A chunk never written reads as the fill value: a frame an acquisition
    // never stored would pass as zeros. Every chunk of the frame must be in
    // the file, and able to expand to the frame (checked before the frame
    // is allocated).
    void checkChunksStored(uint32_t index)
    {
        if (chunk_.empty()) return;  // contiguous, or every chunk of the dataset is stored
        const ImageShape& s = shape();
        const std::string name = frameName(path(), index, s.frames);
        const std::size_t rank = chunk_.size();
        const hsize_t rowStep = chunk_[rank - 2], columnStep = chunk_[rank - 1];
        uint64_t stored = 0;
        for (hsize_t row = 0; row < s.height; row += rowStep)
            for (hsize_t column = 0; column < s.width; column += columnStep) {
                const hsize_t offset[3] = {cube_ ? index / chunk_[0] * chunk_[0] : row, cube_ ? row : column, column};
                hsize_t bytes = 0;
                if (H5Dget_chunk_storage_size(dataset_.get(), offset, &bytes) < 0 || bytes == 0) {
                    H5Eclear2(H5E_DEFAULT);  // its entries would outlive a worker thread's stack
                    badInput(name + ": its data was never written (the HDF5 chunk at row " + std::to_string(row) +
                             ", column " + std::to_string(column) + " is not in the file)");
                }
                stored += bytes;  // each chunk lies inside a file: no wrap
            }
        H5Eclear2(H5E_DEFAULT);
        uint64_t most = 0;
        if (!multiplyChecked(stored, expansion_, most)) most = UINT64_MAX;
        const uint64_t needed = uint64_t{s.width} * s.height * layout_->size;
        if (most < needed)
            badInput(name + ": damaged HDF5 dataset: the frame is " + std::to_string(needed) + " bytes, its chunks hold " +
                     std::to_string(stored));
    }

    // libhdf5 reads what lies past the end of a file as zeros: a file cut
    // while kxhost reads it (a copy overwritten, a disk quota) would give
    // frames of zeros with no error. Its size must not have shrunk since it was opened.
    void checkNotCut(uint32_t index) const
    {
        if (dataFile_.empty()) return;
        uint64_t now = 0;
        const bool known = currentSize(now);
        if (!known || now < dataFileBytes_)
            badInput(frameName(path(), index, shape().frames) + ": " + dataFile_ +
                     (!known ? " can no longer be read"
                             : " was cut while kxhost read it: it has " + std::to_string(now) + " bytes, " +
                                   std::to_string(dataFileBytes_) + " when opened") +
                     "; the frame would read as zeros");
    }

    bool currentSize(uint64_t& bytes) const
    {
#if !defined(_WIN32)
        struct stat status {};
        if (descriptor_ >= 0) {
            if (fstat(descriptor_, &status) != 0) return false;
            bytes = static_cast<uint64_t>(status.st_size);
            return true;
        }
#endif
        std::error_code error;
        bytes = std::filesystem::file_size(dataFile_, error);
        return !error;
    }

    // Whether every element of frame is the fill value: the first is, and each equals the one before.
    bool isAllFill(const Image& frame) const
    {
        const std::size_t size = fill_.size(), bytes = frame.bytes.size();
        return bytes >= size && std::memcmp(frame.bytes.data(), fill_.data(), size) == 0 &&
               std::memcmp(frame.bytes.data(), frame.bytes.data() + size, bytes - size) == 0;
    }

    Handle file_;
    Handle dataset_;
    const TypeLayout* layout_;
    bool cube_;
    std::vector<hsize_t> chunk_;  // the chunk's size when some chunks are not stored, else empty
    uint64_t expansion_;          // the most the filters expand a chunk's bytes
    std::string unavailableFilter_;  // a filter of the dataset this libhdf5 lacks, in words, or ""
    std::string unrecorded_;           // how the data is stored where unwritten frames read as fill, else ""
    std::vector<unsigned char> fill_;  // one element of the fill value
    bool warned_ = false;
    std::vector<std::string> linked_;  // the files an external link or a virtual dataset reads from
    std::string dataFile_;             // the file holding the dataset, "" when libhdf5 does not say
    uint64_t dataFileBytes_ = 0;       // its size when opened
    int descriptor_ = -1;              // libhdf5's descriptor of it, where libhdf5 says
};

// "strings", "16-bit floating point": an element type kxhost does not read, in words.
std::string typeInWords(H5T_class_t typeClass, std::size_t size)
{
    const std::string bits = std::to_string(size * 8) + "-bit ";
    switch (typeClass) {
    case H5T_INTEGER: return bits + "integers";
    case H5T_FLOAT: return bits + "floating point";
    case H5T_STRING: return "strings";
    case H5T_BITFIELD: return "bit fields";
    case H5T_OPAQUE: return "opaque data";
    case H5T_COMPOUND: return "compound records";
    case H5T_REFERENCE: return "references";
    case H5T_ENUM: return "enumerations (booleans among them)";
    case H5T_VLEN: return "variable-length sequences";
    case H5T_ARRAY: return "arrays";
    default: return "elements of an unknown class";
    }
}

std::string virtualName(hid_t properties, std::size_t index, ssize_t (*get)(hid_t, std::size_t, char*, std::size_t))
{
    const ssize_t length = get(properties, index, nullptr, 0);
    if (length < 0) return {};
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    get(properties, index, name.data(), name.size());
    name.resize(static_cast<std::size_t>(length));
    return name;
}

// "2 x 6 x 8": the dimensions of a dataspace or of a selection's bounding box.
std::string dimensionsInWords(const std::vector<hsize_t>& dims)
{
    std::string words;
    for (const hsize_t dim : dims) words += (words.empty() ? "" : " x ") + std::to_string(dim);
    return words;
}

// A source dataset of a virtual dataset, as libhdf5 finds it: in the
// virtual dataset's own file ("."), as named, then beside that file. Its
// dimensions, or nothing when it cannot be opened.
bool sourceDimensions(hid_t file, const std::string& path, const std::string& source, const std::string& dataset,
                      std::vector<hsize_t>& dims, std::string& found)
{
    const auto dimensionsOf = [&dims](hid_t holder, const std::string& name) {
        Handle opened(H5Dopen2(holder, name.c_str(), H5P_DEFAULT), H5Dclose);
        if (!opened.valid()) return false;
        Handle space(H5Dget_space(opened.get()), H5Sclose);
        const int rank = H5Sget_simple_extent_ndims(space.get());
        if (rank < 0) return false;
        dims.assign(static_cast<std::size_t>(rank), 0);
        return H5Sget_simple_extent_dims(space.get(), dims.data(), nullptr) == rank;
    };
    if (source == ".") return dimensionsOf(file, dataset);
    std::vector<std::string> places{source};
    const std::size_t slash = path.find_last_of('/');
    if (source.front() != '/' && slash != std::string::npos) places.push_back(path.substr(0, slash + 1) + source);
    for (const std::string& place : places) {
        // Only a file: opening a FIFO named there would wait for a writer for ever.
        std::error_code error;
        if (!std::filesystem::is_regular_file(place, error)) continue;
        std::FILE* probe = std::fopen(place.c_str(), "rb");
        if (probe == nullptr) continue;
        std::fclose(probe);
        Handle other(H5Fopen(place.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        if (other.valid() && dimensionsOf(other.get(), dataset)) {
            found = place;
            return true;
        }
    }
    return false;
}

// A virtual dataset reads whatever its mappings do not give as its fill
// value: frames that were never stored (a data file not copied with its
// master file, a source shorter than its mapping, frames no mapping
// covers) would pass as zeros. Every source must open and hold what its
// mapping takes, and the mappings must cover every element.
void checkVirtualSources(hid_t file, hid_t dataset, hid_t properties, const std::string& path,
                         const std::string& named, std::vector<std::string>& sourceFiles)
{
    std::size_t mappings = 0;
    if (H5Pget_virtual_count(properties, &mappings) < 0) badInput(named + ": damaged HDF5 virtual dataset: " + hdf5Cause());
    std::vector<std::pair<std::string, std::vector<hsize_t>>> opened;  // sources found, with their dimensions
    Handle covered;                                                  // the union of the mappings' selections
    bool coverageKnown = true;
    for (std::size_t k = 0; k < mappings; ++k) {
        const std::string source = virtualName(properties, k, H5Pget_virtual_filename);
        const std::string name = virtualName(properties, k, H5Pget_virtual_dsetname);
        const std::string both = source + ":" + (name.rfind('/', 0) == 0 ? "" : "/") + name;
        // Names with printf patterns (unlimited mappings) name many files, resolved by libhdf5 as it reads.
        if (source.find('%') != std::string::npos || name.find('%') != std::string::npos) {
            coverageKnown = false;
            continue;
        }
        Handle target(H5Pget_virtual_vspace(properties, k), H5Sclose);
        if (!covered.valid())
            covered = Handle(H5Scopy(target.get()), H5Sclose);
        else if (!target.valid() || H5Smodify_select(covered.get(), H5S_SELECT_OR, target.get()) < 0)
            coverageKnown = false;
        auto found = std::find_if(opened.begin(), opened.end(), [&](const auto& entry) { return entry.first == both; });
        if (found == opened.end()) {
            std::vector<hsize_t> dims;
            std::string place;
            const bool present = sourceDimensions(file, path, source, name, dims, place);
            H5Eclear2(H5E_DEFAULT);
            if (!place.empty()) sourceFiles.push_back(place);
            if (!present)
                badInput(named + ": the virtual dataset takes frames from " + both +
                         ", which cannot be opened (they would read as zeros)");
            found = opened.insert(opened.end(), {both, dims});
        }
        // What the mapping takes from its source must be inside the source as it is now.
        Handle taken(H5Pget_virtual_srcspace(properties, k), H5Sclose);
        const std::vector<hsize_t>& dims = found->second;
        std::vector<hsize_t> needed;
        bool inside = true;
        if (taken.valid() && H5Sget_select_type(taken.get()) == H5S_SEL_ALL) {
            // The whole source fills the mapping's block, which it must be able to.
            std::vector<hsize_t> start(dims.size()), stride(dims.size()), count(dims.size()), block(dims.size());
            uint64_t sourceElements = 1;
            for (const hsize_t dim : dims) sourceElements *= dim;
            const hssize_t wanted = H5Sget_select_npoints(target.get());
            if (H5Sget_simple_extent_ndims(target.get()) == static_cast<int>(dims.size()) &&
                H5Sis_regular_hyperslab(target.get()) > 0 &&
                H5Sget_regular_hyperslab(target.get(), start.data(), stride.data(), count.data(), block.data()) >= 0)
                for (std::size_t axis = 0; axis < dims.size(); ++axis) needed.push_back(count[axis] * block[axis]);
            else
                needed = {static_cast<hsize_t>(std::max<hssize_t>(wanted, 0))};
            inside = wanted < 0 || sourceElements >= static_cast<uint64_t>(wanted);
        } else if (taken.valid() && H5Sget_simple_extent_ndims(taken.get()) == static_cast<int>(dims.size()) &&
                   H5Sis_regular_hyperslab(taken.get()) > 0) {
            std::vector<hsize_t> start(dims.size()), stride(dims.size()), count(dims.size()), block(dims.size());
            if (H5Sget_regular_hyperslab(taken.get(), start.data(), stride.data(), count.data(), block.data()) >= 0)
                for (std::size_t axis = 0; axis < dims.size(); ++axis) {
                    if (count[axis] == H5S_UNLIMITED || block[axis] == H5S_UNLIMITED) {  // grows with its source
                        needed.clear();
                        inside = true;
                        break;
                    }
                    needed.push_back(start[axis] + (count[axis] - 1) * stride[axis] + block[axis]);
                    inside = inside && needed.back() <= dims[axis];
                }
        }
        if (!inside)
            badInput(named + ": the virtual dataset needs " + both + " to hold " + dimensionsInWords(needed) +
                     " elements, it holds " + dimensionsInWords(dims) + " (the rest would read as zeros)");
        H5Eclear2(H5E_DEFAULT);
    }
    Handle whole(H5Dget_space(dataset), H5Sclose);
    const hssize_t elements = H5Sget_simple_extent_npoints(whole.get());
    const hssize_t selected = covered.valid() ? H5Sget_select_npoints(covered.get()) : -1;
    if (!coverageKnown || selected < 0 || H5Sget_simple_extent_npoints(covered.get()) != elements ||
        selected >= elements) {
        H5Eclear2(H5E_DEFAULT);
        return;
    }
    // Some element is in no mapping: name the first frame (plane of the first axis) that is not whole.
    const int rank = H5Sget_simple_extent_ndims(whole.get());
    std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(rank, 1)), 1);
    H5Sget_simple_extent_dims(whole.get(), dims.data(), nullptr);
    const hsize_t frames = rank == 3 ? dims[0] : 1;
    std::vector<hsize_t> start(dims.size(), 0), count = dims;
    count[0] = rank == 3 ? 1 : dims[0];
    const hssize_t frameElements = elements / static_cast<hssize_t>(frames);
    for (hsize_t frame = 0; frame < frames; ++frame) {
        start[0] = frame;
        Handle plane(H5Scopy(whole.get()), H5Sclose);
        H5Sselect_hyperslab(plane.get(), H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr);
        // The plane, cut to what the mappings cover.
        const bool cut = H5Smodify_select(plane.get(), H5S_SELECT_AND, covered.get()) >= 0;
        const hssize_t got = cut ? H5Sget_select_npoints(plane.get()) : -1;
        H5Eclear2(H5E_DEFAULT);
        if (got == frameElements) continue;
        badInput(frameName(named, static_cast<uint32_t>(frame), static_cast<uint32_t>(frames)) +
                 ": no source of the virtual dataset covers " + (got > 0 ? "all of it" : "it") +
                 " (it would read as zeros)");
    }
    H5Eclear2(H5E_DEFAULT);
}

// Filters detectors and h5py write, as the HDF Group registers them, and
// the Debian package whose plugin decodes them: a file need not name its
// filters (Eiger files say only 32008).
struct KnownFilter {
    H5Z_filter_t id;
    const char* name;
    const char* package;
};

const KnownFilter kKnownFilters[] = {
    {307, "bzip2", "hdf5-filter-plugin"},
    {32000, "LZF", "hdf5-plugin-lzf"},
    {32001, "Blosc", "hdf5-filter-plugin-blosc-serial"},
    {32004, "LZ4", "hdf5-filter-plugin"},
    {32008, "bitshuffle", "bitshuffle"},
    {32013, "zfp", "hdf5-filter-plugin-zfp-serial"},
};

// A filter this libhdf5 lacks (LZF, Blosc, bitshuffle without their
// plugins), in words, or "" when it has them all. A chunk the filter was
// optional for may have been stored without it and still read, so this
// only names the cause once a read fails: libhdf5 itself speaks of its
// plugin directory.
std::string unavailableFilter(hid_t properties)
{
    const int filters = H5Pget_nfilters(properties);
    for (int k = 0; k < filters; ++k) {
        unsigned flags = 0;
        std::size_t values = 0;
        unsigned configuration = 0;
        char name[256] = {};
        const H5Z_filter_t filter = H5Pget_filter2(properties, static_cast<unsigned>(k), &flags, &values, nullptr,
                                                   sizeof(name), name, &configuration);
        if (filter < 0 || H5Zfilter_avail(filter) > 0) continue;
        H5Eclear2(H5E_DEFAULT);
        const KnownFilter* known = nullptr;
        for (const KnownFilter& candidate : kKnownFilters)
            if (candidate.id == filter) known = &candidate;
        const std::string called = name[0] != '\0' ? name : known != nullptr ? known->name : "";
        return "its data is compressed with the HDF5 filter " + std::to_string(filter) +
               (called.empty() ? std::string() : " (" + called + ")") +
               ", which this libhdf5 cannot decode (no plugin for it on HDF5_PLUGIN_PATH" +
               (known != nullptr ? std::string("; Debian's package ") + known->package + " has one" : std::string()) +
               ")";
    }
    H5Eclear2(H5E_DEFAULT);
    return {};
}

// The first external raw file a dataset's data is kept in, for messages.
std::string externalName(hid_t properties)
{
    char name[512] = {};
    off_t offset = 0;
    hsize_t size = 0;
    if (H5Pget_external(properties, 0, sizeof(name), name, &offset, &size) < 0) return "?";
    return name;
}

// Where an external link at name points ("data_000002.h5:/entry/data/data"), or "" when name is no such link.
std::string externalTarget(hid_t file, const std::string& name)
{
    H5L_info_t info{};
    std::string target;
    if (H5Lget_info(file, name.c_str(), &info, H5P_DEFAULT) >= 0 && info.type == H5L_TYPE_EXTERNAL) {
        std::vector<char> value(info.u.val_size + 1, '\0');
        const char* otherFile = nullptr;
        const char* otherObject = nullptr;
        unsigned flags = 0;
        if (H5Lget_val(file, name.c_str(), value.data(), info.u.val_size, H5P_DEFAULT) >= 0 &&
            H5Lunpack_elink_val(value.data(), info.u.val_size, &flags, &otherFile, &otherObject) >= 0)
            target = std::string(otherFile) + ":" + otherObject;
    }
    H5Eclear2(H5E_DEFAULT);
    return target;
}

// An external link at name to a FIFO, a device or a directory: libhdf5
// would open it, and a FIFO waits for a writer for ever. Looked for where
// libhdf5 looks: beside the linking file, and as named.
void refuseLinkToNoFile(const InputFile& input, hid_t file, const std::string& name, const std::string& named)
{
    const std::string target = externalTarget(file, name);
    const std::size_t colon = target.rfind(":/");
    if (target.empty() || colon == std::string::npos) return;
    const std::filesystem::path linked = target.substr(0, colon);
    for (const std::filesystem::path& place : {std::filesystem::path(input.file).parent_path() / linked, linked}) {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(place, error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            badInput(named + ": an external link to " + target + ", whose " + place.string() +
                     " is not a file (a directory, a FIFO or a device)");
    }
}

// The dataset name of file (named so in messages) as a series of frames.
std::unique_ptr<Hdf5Reader> openDataset(const InputFile& input, Handle file, const std::string& name,
                                        const std::string& named)
{
    const LibraryUse use;
    refuseLinkToNoFile(input, file.get(), name, named);
    Handle dataset(H5Dopen2(file.get(), name.c_str(), H5P_DEFAULT), H5Dclose);
    if (!dataset.valid()) {
        const std::string cause = hdf5Cause();
        const std::string target = externalTarget(file.get(), name);
        // A detector's master file links to data files copied (or not) beside it.
        if (!target.empty())
            badInput(named + ": an external link to " + target + ", which cannot be opened (" +
                     cause.substr(0, cause.find(", file name =")) + ")");
        badInput("cannot read the dataset " + named + ": " + cause);
    }
    Handle space(H5Dget_space(dataset.get()), H5Sclose);
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (rank != 2 && rank != 3)
        badInput(named + ": a dataset of " + std::to_string(rank) +
                 " dimensions; kxhost reads frames (2) and stacks of frames (3)");
    hsize_t dims[3] = {1, 1, 1};
    H5Sget_simple_extent_dims(space.get(), rank == 3 ? dims : dims + 1, nullptr);
    Handle type(H5Dget_type(dataset.get()), H5Tclose);
    const H5T_class_t typeClass = H5Tget_class(type.get());
    const std::size_t size = H5Tget_size(type.get());
    const bool isSigned = typeClass == H5T_FLOAT || H5Tget_sign(type.get()) == H5T_SGN_2;
    const TypeLayout* layout = nullptr;
    for (const TypeLayout& candidate : kTypes)
        if (candidate.typeClass == typeClass && candidate.size == size && candidate.isSigned == isSigned)
            layout = &candidate;
    if (layout == nullptr)
        badInput(named + ": a dataset of " + typeInWords(typeClass, size) +
                 "; kxhost reads 8, 16 and 32-bit integers and 32 and 64-bit floats");
    checkFrameSize(named, dims[2], dims[1], layout->type);
    if (dims[0] == 0)
        badInput(named + ": a stack of 0 frames of " + std::to_string(dims[2]) + " x " + std::to_string(dims[1]) +
                 " (a dataset made to grow that was never given a frame)");
    if (dims[0] > UINT32_MAX) badInput(named + ": a stack of " + std::to_string(dims[0]) + " frames");

    // What the file really holds must be able to give the declared data:
    // contiguous data in full inside the file, chunks within what a codec expands to.
    uint64_t needed = layout->size;
    for (const hsize_t dim : dims)
        if (!multiplyChecked(needed, dim, needed)) badInput(named + ": its dimensions pass 2^64 bytes");
    Handle properties(H5Dget_create_plist(dataset.get()), H5Pclose);
    const H5D_layout_t storage = H5Pget_layout(properties.get());
    const uint64_t stored = H5Dget_storage_size(dataset.get());
    // An external link puts the dataset in another file: that file must hold it.
    uint64_t fileBytes = input.bytes;
    {
        Handle holder(H5Iget_file_id(dataset.get()), H5Fclose);
        hsize_t holderBytes = 0;
        if (holder.valid() && H5Fget_filesize(holder.get(), &holderBytes) >= 0) fileBytes = holderBytes;
        H5Eclear2(H5E_DEFAULT);
    }
    std::vector<hsize_t> chunk;
    uint64_t expansion = 1;
    std::vector<std::string> sourceFiles;
    if (storage == H5D_VIRTUAL)
        checkVirtualSources(file.get(), dataset.get(), properties.get(), input.file, named, sourceFiles);
    // The file that holds the dataset, where an external link led elsewhere.
    {
        Handle holder(H5Iget_file_id(dataset.get()), H5Fclose);
        const ssize_t length = holder.valid() ? H5Fget_name(holder.get(), nullptr, 0) : -1;
        std::string holderName(static_cast<std::size_t>(std::max<ssize_t>(length, 0)) + 1, '\0');
        if (length > 0 && H5Fget_name(holder.get(), holderName.data(), holderName.size()) == length) {
            holderName.resize(static_cast<std::size_t>(length));
            if (holderName != input.file) sourceFiles.push_back(holderName);
        }
        H5Eclear2(H5E_DEFAULT);
    }
    const int externalFiles = H5Pget_external_count(properties.get());
    if (externalFiles > 0)
        badInput(named + ": its data is kept outside the HDF5 file, in " + std::to_string(externalFiles) +
                 " external raw file(s) (" + externalName(properties.get()) +
                 "), which kxhost does not read; copy the dataset into the file (h5repack)");
    H5Eclear2(H5E_DEFAULT);
    if (storage == H5D_CONTIGUOUS) {
        const haddr_t offset = H5Dget_offset(dataset.get());
        H5Eclear2(H5E_DEFAULT);
        // Created but never written: libhdf5 allocates contiguous data on the first write, and would read fill values.
        if (stored == 0 && offset == HADDR_UNDEF)
            badInput(named + ": its data was never written (the dataset has no storage in the file)");
        if (stored < needed || offset == HADDR_UNDEF || offset > fileBytes || needed > fileBytes - offset)
            badInput(named + ": truncated HDF5 file: the dataset declares " + std::to_string(needed) +
                     " bytes, the file that holds it has " + std::to_string(fileBytes));
    } else if (storage == H5D_CHUNKED) {
        expansion = mostExpansion(properties.get());
        chunk.resize(static_cast<std::size_t>(rank));
        hsize_t grid = 1, present = 0;
        if (H5Pget_chunk(properties.get(), rank, chunk.data()) != rank ||
            std::find(chunk.begin(), chunk.end(), 0) != chunk.end())
            badInput(named + ": damaged HDF5 dataset: chunks of no size");
        for (int axis = 0; axis < rank; ++axis) grid *= (dims[3 - rank + axis] + chunk[axis] - 1) / chunk[axis];
        const bool complete = H5Dget_num_chunks(dataset.get(), H5S_ALL, &present) >= 0 && present >= grid;
        H5Eclear2(H5E_DEFAULT);
        // Where chunks are missing, each frame is checked for its own (and their bytes) as it is read.
        if (complete) {
            chunk.clear();
            uint64_t most = 0;
            if (!multiplyChecked(stored, expansion, most)) most = UINT64_MAX;
            if (most < needed)
                badInput(named + ": damaged HDF5 dataset: it declares " + std::to_string(needed) +
                         " bytes, its chunks hold " + std::to_string(stored));
        }
    }
    // A chunk of several frames would be decoded again for each of its
    // frames (libhdf5's cache holds 1 MB): 64 frames of 512 x 512 u16 in one
    // chunk took 50 times as long as in a chunk each, and 32 frames of
    // 2048 x 2048 in chunks of 8 x 256 x 256 five times as long. The cache
    // holds the chunks one frame passes through, up to a budget.
    if (storage == H5D_CHUNKED && rank == 3) {
        hsize_t sizes[3] = {1, 1, 1};
        uint64_t chunkBytes = layout->size;
        bool known = H5Pget_chunk(properties.get(), 3, sizes) == 3;
        for (const hsize_t extent : sizes) known = known && multiplyChecked(chunkBytes, extent, chunkBytes);
        const uint64_t perFrame = known ? ((dims[1] + sizes[1] - 1) / sizes[1]) * ((dims[2] + sizes[2] - 1) / sizes[2])
                                        : 0;
        uint64_t cacheBytes = 0;
        known = known && multiplyChecked(chunkBytes, perFrame, cacheBytes);
        constexpr uint64_t kChunkCacheBudget = uint64_t{256} << 20;
        if (known && sizes[0] > 1 && cacheBytes >= (uint64_t{1} << 20) && cacheBytes <= kChunkCacheBudget) {
            // Slots for ten times the chunks held (libhdf5 asks for a prime), fewer collisions.
            hsize_t slots = 521;
            for (const hsize_t prime : {4099ULL, 32771ULL, 262147ULL})
                if (slots < 10 * perFrame) slots = prime;
            Handle access(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
            H5Pset_chunk_cache(access.get(), static_cast<std::size_t>(slots),
                               static_cast<std::size_t>(cacheBytes + (uint64_t{1} << 20)), 1.0);
            // Closed first: a second handle to an open dataset shares its cache as it is.
            dataset.reset();
            dataset = Handle(H5Dopen2(file.get(), name.c_str(), access.get()), H5Dclose);
            if (!dataset.valid()) badInput("cannot read the dataset " + named + ": " + hdf5Cause());
        }
        H5Eclear2(H5E_DEFAULT);
    }
    const ImageShape shape{static_cast<uint32_t>(dims[2]), static_cast<uint32_t>(dims[1]), layout->type,
                           static_cast<uint32_t>(dims[0])};
    auto reader = std::make_unique<Hdf5Reader>(named, shape, std::move(file), std::move(dataset), layout, rank == 3,
                                               std::move(chunk), expansion, unavailableFilter(properties.get()));
    for (const std::string& source : sourceFiles) reader->addLinkedFile(source);
    // Frames sharing storage with written ones (one contiguous block, a
    // chunk of several frames) read as the fill value where never written:
    // nothing in the file tells them from data, so a frame that is nothing
    // but the fill value is said.
    hsize_t framesPerChunk[3] = {1, 1, 1};
    const bool shared = storage == H5D_CONTIGUOUS ||
                        (storage == H5D_CHUNKED && H5Pget_chunk(properties.get(), 3, framesPerChunk) == 3 &&
                         framesPerChunk[0] > 1);
    H5D_fill_time_t fillTime = H5D_FILL_TIME_IFSET;
    H5D_fill_value_t defined = H5D_FILL_VALUE_UNDEFINED;
    std::vector<unsigned char> fill(layout->size);
    if (rank == 3 && dims[0] > 1 && shared && H5Pget_fill_time(properties.get(), &fillTime) >= 0 &&
        fillTime != H5D_FILL_TIME_NEVER && H5Pfill_value_defined(properties.get(), &defined) >= 0 &&
        defined != H5D_FILL_VALUE_UNDEFINED && H5Pget_fill_value(properties.get(), layout->memory(), fill.data()) >= 0)
        reader->fillValueMayHide(storage == H5D_CONTIGUOUS
                                     ? "in one block"
                                     : "in chunks of " + std::to_string(framesPerChunk[0]) + " frames",
                                 std::move(fill));
    H5Eclear2(H5E_DEFAULT);
    return reader;
}

// Opens a file for reading. One that a detector is still writing (HDF5's
// single-writer mode) is read as it is now, with a warning: only its
// writer's own way of opening for reading sees consistent data then.
Handle openFile(const InputFile& input)
{
    Handle file(H5Fopen(input.file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (file.valid()) return file;
    const std::string cause = hdf5Cause();
    file = Handle(H5Fopen(input.file.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT), H5Fclose);
    H5Eclear2(H5E_DEFAULT);
    if (file.valid()) {
        warnAbout(input.path + " is open for writing by another program (HDF5 single-writer mode): the frames it "
                               "holds now are read, not those still to come");
        return file;
    }
    if (cause.find("already open for write") != std::string::npos)
        badInput("cannot read " + input.path + " as HDF5: it is marked open for writing: a program is writing it, or "
                 "one that did ended without closing it (once none is, h5clear -s " + input.file + " clears the mark)");
    if (cause.find("unable to lock file") != std::string::npos)
        badInput("cannot read " + input.path + " as HDF5: another program has it open for writing (" + cause + ")");
    badInput("cannot read " + input.path + " as HDF5: " + cause);
}

// A scalar text attribute of the object at name, or "" when there is none.
std::string textAttribute(hid_t file, const std::string& name, const char* attribute)
{
    std::string value;
    if (H5Aexists_by_name(file, name.c_str(), attribute, H5P_DEFAULT) > 0) {
        Handle opened(H5Aopen_by_name(file, name.c_str(), attribute, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
        Handle type(H5Aget_type(opened.get()), H5Tclose);
        Handle space(H5Aget_space(opened.get()), H5Sclose);
        if (H5Tget_class(type.get()) == H5T_STRING && H5Sget_simple_extent_npoints(space.get()) == 1) {
            Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
            H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
            if (H5Tis_variable_str(type.get()) > 0) {
                H5Tset_size(memory.get(), H5T_VARIABLE);
                char* text = nullptr;
                if (H5Aread(opened.get(), memory.get(), &text) >= 0 && text != nullptr) {
                    value = text;
                    H5free_memory(text);
                }
            } else {
                const std::size_t size = H5Tget_size(type.get());
                std::vector<char> text(size + 1, '\0');
                H5Tset_size(memory.get(), size + 1);
                if (H5Aread(opened.get(), memory.get(), text.data()) >= 0) value = text.data();
            }
        }
    }
    H5Eclear2(H5E_DEFAULT);
    return value;
}

// The dataset a NeXus file declares its default plot: the file's attribute
// default names the entry, the entry's default its NXdata group, and that
// group's signal the dataset. "" when the chain is incomplete.
std::string nexusDefault(hid_t file)
{
    const std::string entry = textAttribute(file, "/", "default");
    if (entry.empty() || entry.find('/') != std::string::npos) return {};
    const std::string data = textAttribute(file, "/" + entry, "default");
    if (data.empty() || data.find('/') != std::string::npos) return {};
    const std::string signal = textAttribute(file, "/" + entry + "/" + data, "signal");
    if (signal.empty() || signal.find('/') != std::string::npos) return {};
    const std::string dataset = "/" + entry + "/" + data + "/" + signal;
    // A link that does not resolve (its data file missing) is still the
    // default: opening it says so, where another dataset would be read instead.
    H5O_info_t info{};
    const bool linked = H5Lexists(file, dataset.c_str(), H5P_DEFAULT) > 0;
    const bool other = linked && H5Oget_info_by_name(file, dataset.c_str(), &info, H5P_DEFAULT) >= 0 &&
                       info.type != H5O_TYPE_DATASET;
    H5Eclear2(H5E_DEFAULT);
    return linked && !other ? dataset : std::string();
}

// The names in /entry/data of the links data_000001, data_000002 ... in
// order, as detectors' master files hold their data files; empty when there
// are none. HostError when one of the row is missing.
std::vector<std::string> numberedDataLinks(hid_t file, const std::string& path)
{
    std::vector<std::pair<unsigned long, std::string>> found;
    if (H5Lexists(file, "/entry", H5P_DEFAULT) > 0 && H5Lexists(file, "/entry/data", H5P_DEFAULT) > 0) {
        Handle group(H5Gopen2(file, "/entry/data", H5P_DEFAULT), H5Gclose);
        if (group.valid())
            H5Literate(
                group.get(), H5_INDEX_NAME, H5_ITER_INC, nullptr,
                [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
                    const std::string text = name;
                    if (text.size() > 5 && text.compare(0, 5, "data_") == 0 &&
                        text.find_first_not_of("0123456789", 5) == std::string::npos && text.size() <= 5 + 9)
                        static_cast<std::vector<std::pair<unsigned long, std::string>>*>(data)->push_back(
                            {std::stoul(text.substr(5)), text});
                    return 0;
                },
                &found);
    }
    H5Eclear2(H5E_DEFAULT);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (found[k].first != k + 1)
            badInput(path + ": /entry/data holds " + found[k].second + " where data_" +
                     std::string(found[k].second.size() - 5 - std::to_string(k + 1).size(), '0') + std::to_string(k + 1) +
                     " would come: a file of the series is missing");
        names.push_back("/entry/data/" + found[k].second);
    }
    return names;
}

// A series held in several datasets, one after the other (a detector's
// master file linking data_000001, data_000002 ... in their own files).
// Each is checked on opening; one is kept open at a time, so a series of
// hundreds of data files holds one of them.
class LinkedSeriesReader : public FrameReader {
public:
    struct Part {
        std::string name;
        uint32_t first = 0;  // series index of its first frame
        uint32_t frames = 0;
    };

    LinkedSeriesReader(const InputFile& input, ImageShape shape, std::vector<Part> parts,
                       std::vector<std::string> linked)
        : FrameReader(input.path, shape), input_(input), parts_(std::move(parts)), linked_(std::move(linked))
    {}

    std::vector<std::string> linkedFiles() const override { return linked_; }

    void read(uint32_t index, Image& frame) override
    {
        if (index >= shape().frames)
            badInput(path() + " holds " + std::to_string(shape().frames) + " frame(s), not " + std::to_string(index + 1));
        const auto after = std::upper_bound(parts_.begin(), parts_.end(), index,
                                            [](uint32_t k, const Part& part) { return k < part.first; });
        const Part& part = *(after - 1);
        const auto number = static_cast<std::size_t>(after - 1 - parts_.begin());
        if (!open_ || openPart_ != number) {
            open_.reset();
            open_ = openDataset(input_, openFile(input_), part.name, input_.path + ":" + part.name);
            openPart_ = number;
            if (open_->shape().frames != part.frames || open_->shape().width != shape().width ||
                open_->shape().height != shape().height || open_->shape().type != shape().type)
                badInput(input_.path + ":" + part.name + " changed while kxhost was reading the series");
        }
        open_->read(index - part.first, frame);
    }

private:
    InputFile input_;
    std::vector<Part> parts_;
    std::unique_ptr<FrameReader> open_;
    std::size_t openPart_ = 0;
    std::vector<std::string> linked_;
};

std::unique_ptr<FrameReader> openLinkedSeries(const InputFile& input, const std::vector<std::string>& names)
{
    std::vector<LinkedSeriesReader::Part> parts;
    std::vector<std::string> linked;
    ImageShape shape;
    uint64_t frames = 0;
    for (const std::string& name : names) {
        const std::string named = input.path + ":" + name;
        const std::unique_ptr<Hdf5Reader> part = openDataset(input, openFile(input), name, named);
        const ImageShape& got = part->shape();
        if (parts.empty()) shape = got;
        if (got.width != shape.width || got.height != shape.height || got.type != shape.type)
            badInput(named + " holds " + std::to_string(got.width) + " x " + std::to_string(got.height) + " " +
                     typeName(got.type) + ", " + parts.front().name + " " + std::to_string(shape.width) + " x " +
                     std::to_string(shape.height) + " " + typeName(shape.type) +
                     ": the data files of a series must hold one shape and type");
        parts.push_back({name, static_cast<uint32_t>(frames), got.frames});
        for (const std::string& file : part->linkedFiles()) linked.push_back(file);
        frames += got.frames;
        if (frames > UINT32_MAX) badInput(input.path + ": more frames than kxhost counts");
    }
    shape.frames = static_cast<uint32_t>(frames);
    return std::make_unique<LinkedSeriesReader>(input, shape, std::move(parts), std::move(linked));
}

std::unique_ptr<FrameReader> openHdf5(const InputFile& input)
{
    const std::string& path = input.path;
    const LibraryUse use;
    Handle file = openFile(input);
    if (!input.dataset.empty()) return openDataset(input, std::move(file), input.dataset, path);
    const bool nexus = H5Lexists(file.get(), "/entry", H5P_DEFAULT) > 0 &&
                       H5Lexists(file.get(), "/entry/data", H5P_DEFAULT) > 0 &&
                       H5Lexists(file.get(), "/entry/data/data", H5P_DEFAULT) > 0;
    H5Eclear2(H5E_DEFAULT);
    const std::string declared = nexusDefault(file.get());
    std::string name;
    if (nexus) {
        name = "/entry/data/data";
        if (!declared.empty() && declared != name)
            warnAbout(path + ": reading /entry/data/data, though the file's NeXus default (its default and signal "
                             "attributes) is " + declared + "; name that as " + input.file + ":" + declared +
                             " to read it instead");
    } else if (const std::vector<std::string> links = numberedDataLinks(file.get(), path); !links.empty()) {
        return openLinkedSeries(input, links);
    } else if (!declared.empty()) {
        name = declared;
    } else {
        const std::vector<std::string> cubes = datasetsOfRankThree(file.get());
        if (cubes.size() != 1)
            badInput(path + ": no /entry/data/data, no NeXus default and " +
                     (cubes.empty() ? std::string("no 3-D dataset")
                                    : std::to_string(cubes.size()) + " 3-D datasets (" + cubes[0] + ", " + cubes[1] +
                                          (cubes.size() > 2 ? ", ..." : "") + ")") +
                     "; name one as " + input.file + ":/path/to/dataset");
        name = cubes.front();
    }
    return openDataset(input, std::move(file), name, path + ":" + name);
}

// A text attribute (UTF-8, fixed length) on an object.
bool writeText(hid_t object, const char* name, const std::string& value)
{
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type.get(), std::max<std::size_t>(value.size(), 1));
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return attribute.valid() && H5Awrite(attribute.get(), type.get(), value.c_str()) >= 0;
}

// Lines as one attribute: an array of variable-length UTF-8 strings.
bool writeLines(hid_t object, const char* name, const std::vector<std::string>& lines)
{
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
    const hsize_t count = lines.size();
    Handle space(H5Screate_simple(1, &count, nullptr), H5Sclose);
    std::vector<const char*> pointers;
    for (const std::string& line : lines) pointers.push_back(line.c_str());
    Handle attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return attribute.valid() && H5Awrite(attribute.get(), type.get(), pointers.data()) >= 0;
}

class Hdf5Writer : public SeriesWriter {
public:
    Hdf5Writer(const std::string& file, const std::string& name, const SeriesDescription& series)
        : name_(name), series_(series), layout_(layoutOfType(series.type))
    {
        if (layout_ == nullptr)
            badArgument("HDF5 results hold numeric elements, not " + typeName(series.type) + " (" + name + ")");
        const LibraryUse use;
        file_ = Handle(H5Fcreate(file.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
        if (!file_.valid()) fail("cannot create ");
        entry_ = Handle(H5Gcreate2(file_.get(), "entry", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        group_ = Handle(H5Gcreate2(entry_.get(), "data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
        const hsize_t dims[3] = {std::max<std::size_t>(series.count, 1), series.height, series.width};
        // One chunk per frame, or per band of rows under libhdf5's 4 GiB limit on a chunk.
        const uint64_t rowBytes = uint64_t{series.width} * layout_->size;
        const hsize_t rows = std::clamp<uint64_t>((uint64_t{1} << 30) / std::max<uint64_t>(rowBytes, 1), 1, series.height);
        const hsize_t chunk[3] = {1, rows, series.width};
        Handle space(H5Screate_simple(3, dims, nullptr), H5Sclose);
        Handle properties(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        H5Pset_chunk(properties.get(), 3, chunk);
        // Early allocation would write every chunk twice; frames are written once each anyway.
        H5Pset_fill_time(properties.get(), H5D_FILL_TIME_NEVER);
        dataset_ = Handle(H5Dcreate2(group_.get(), "data", layout_->memory(), space.get(), H5P_DEFAULT,
                                     properties.get(), H5P_DEFAULT),
                          H5Dclose);
        if (!entry_.valid() || !group_.valid() || !dataset_.valid() || !writeText(file_.get(), "default", "entry") ||
            !writeText(entry_.get(), "NX_class", "NXentry") || !writeText(entry_.get(), "default", "data") ||
            !writeText(group_.get(), "NX_class", "NXdata") || !writeText(group_.get(), "signal", "data") ||
            (!series.history.empty() && !writeLines(dataset_.get(), "history", series.history)))
            fail("cannot write ");
    }

    ~Hdf5Writer() override
    {
        const LibraryUse use;
        dataset_.reset();
        group_.reset();
        entry_.reset();
        file_.reset();
    }

    void append(const Image& image) override
    {
        if (image.width != series_.width || image.height != series_.height || image.type != series_.type ||
            written_ >= std::max<std::size_t>(series_.count, 1))
            badInput("cannot add a " + std::to_string(image.width) + " x " + std::to_string(image.height) + " " +
                     typeName(image.type) + " frame to the HDF5 dataset " + name_);
        const LibraryUse use;
        Handle space(H5Dget_space(dataset_.get()), H5Sclose);
        const hsize_t start[3] = {written_, 0, 0};
        const hsize_t count[3] = {1, image.height, image.width};
        const hsize_t memoryDims[2] = {image.height, image.width};
        Handle memory(H5Screate_simple(2, memoryDims, nullptr), H5Sclose);
        if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
            H5Dwrite(dataset_.get(), layout_->memory(), memory.get(), space.get(), H5P_DEFAULT, image.bytes.data()) < 0)
            fail("cannot write ");
        ++written_;
    }

    void commit() override
    {
        if (written_ != std::max<std::size_t>(series_.count, 1))
            badInput(name_ + ": " + std::to_string(written_) + " of " + std::to_string(series_.count) +
                     " frames written");
        const LibraryUse use;
        const bool closed = dataset_.reset() && group_.reset() && entry_.reset() &&
                            H5Fflush(file_.get(), H5F_SCOPE_LOCAL) >= 0 && file_.reset();
        if (!closed) fail("cannot write ");
    }

private:
    [[noreturn]] void fail(const char* what) { badInput(what + name_ + ": " + hdf5Cause()); }

    std::string name_;
    SeriesDescription series_;
    const TypeLayout* layout_;
    Handle file_, entry_, group_, dataset_;
    std::size_t written_ = 0;
};

std::unique_ptr<SeriesWriter> openHdf5Writer(const std::string& file, const std::string& name,
                                             const SeriesDescription& series)
{
    return std::make_unique<Hdf5Writer>(file, name, series);
}

}  // namespace

const Format& hdf5Format()
{
    static const Format format{"HDF5", "h5 hdf5 nxs", nullptr, isHdf5, openHdf5, kx::isNumericType, "numeric types",
                               true,   openHdf5Writer};
    return format;
}

}  // namespace kxhost
