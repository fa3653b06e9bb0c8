// FITS images and cubes through CFITSIO: a 2-D image is one frame, a 3-D
// image NAXIS3 frames of NAXIS1 x NAXIS2. Unsigned 16 and 32-bit and
// signed 8-bit elements are stored as the standard says, as the other
// signedness with BZERO; integer data with another BSCALE or BZERO is read
// as the physical values CFITSIO computes from them, in f32 or f64. The
// processing steps go into the header as HISTORY cards.
#include <fitsio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "element_rules.h"
#include "host_error.h"
#include "formats.h"

namespace kxhost {

namespace {

// CFITSIO's codes for one element type: the image type (BITPIX, or the
// equivalent type with BZERO) and the type of the pixel calls.
struct FitsLayout {
    int imageType;
    int pixelType;
    uint32_t type;
};

constexpr FitsLayout kLayouts[] = {
    {BYTE_IMG, TBYTE, KXD_U8},      {SBYTE_IMG, TSBYTE, KXD_I8},    {SHORT_IMG, TSHORT, KXD_I16},
    {USHORT_IMG, TUSHORT, KXD_U16}, {LONG_IMG, TINT, KXD_I32},      {ULONG_IMG, TUINT, KXD_U32},
    {FLOAT_IMG, TFLOAT, KXD_F32},   {DOUBLE_IMG, TDOUBLE, KXD_F64},
};

const FitsLayout* layoutOfImage(int imageType)
{
    for (const FitsLayout& layout : kLayouts)
        if (layout.imageType == imageType) return &layout;
    return nullptr;
}

const FitsLayout* layoutOfType(uint32_t type)
{
    for (const FitsLayout& layout : kLayouts)
        if (layout.type == type) return &layout;
    return nullptr;
}

std::string fitsMessage(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    // The first message of CFITSIO's stack says where it failed; the rest repeat it.
    char detail[FLEN_ERRMSG] = {};
    std::string message = text;
    if (fits_read_errmsg(detail) != 0 && detail[0] != '\0') {
        std::string line = detail;
        // "Error writing data buffer to file:" is followed on the stack by the file's name, which kxhost says itself.
        while (!line.empty() && (line.back() == ':' || line.back() == ' ')) line.pop_back();
        message += ": " + line;
    }
    fits_clear_errmsg();
    return message;
}

struct FitsCloser {
    void operator()(fitsfile* file) const
    {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

bool isFits(const unsigned char* head, std::size_t bytes)
{
    // Every FITS file starts with the card "SIMPLE  =".
    return bytes >= 9 && std::memcmp(head, "SIMPLE  =", 9) == 0;
}

// Whether integer data of bitpix reads, as CFITSIO scales it, as
// another integer type than the data's own or its unsigned (signed for
// bytes) counterpart: scaled by BSCALE and BZERO other than the standard's.
bool isScaledInteger(int bitpix, int equivalentType)
{
    const bool integer = equivalentType > 0;
    const bool standard = (bitpix == BYTE_IMG && equivalentType == SBYTE_IMG) ||
                          (bitpix == SHORT_IMG && equivalentType == USHORT_IMG) ||
                          (bitpix == LONG_IMG && equivalentType == ULONG_IMG);
    return integer && equivalentType != bitpix && !standard;
}

// The most axes a FITS image has (NAXIS is at most 999, but the axes past
// the third must all be 1 for kxhost).
constexpr int kMostAxes = 999;

class FitsReader : public FrameReader {
public:
    FitsReader(const InputFile& input, ImageShape shape, FitsFile file, const FitsLayout* layout, bool scaled)
        : FrameReader(input.path, shape), file_(std::move(file)), layout_(layout), scaled_(scaled)
    {}

    void read(uint32_t index, Image& frame) override
    {
        const ImageShape& s = shape();
        const std::string name = frameName(path(), index, s.frames);
        if (index >= s.frames) badInput(path() + " holds " + std::to_string(s.frames) + " frame(s), not " +
                                        std::to_string(index + 1));
        frame.width = s.width;
        frame.height = s.height;
        frame.type = s.type;
        frame.bytes.resize(frame.elementCount() * kx::elementSize(s.type));
        int status = 0;
        std::vector<LONGLONG> first(kMostAxes, 1);
        first[2] = static_cast<LONGLONG>(index) + 1;
        int anyNull = 0;
        // Integers scaled into floats: a BLANK element (one never measured)
        // is NaN, which the statistics leave out, rather than a value it
        // scales to. Unscaled integers keep their stored value, BLANK or not.
        float floatBlank = std::numeric_limits<float>::quiet_NaN();
        double doubleBlank = std::numeric_limits<double>::quiet_NaN();
        void* blank = !scaled_                       ? nullptr
                      : layout_->pixelType == TFLOAT ? static_cast<void*>(&floatBlank)
                                                     : static_cast<void*>(&doubleBlank);
        if (fits_read_pixll(file_.get(), layout_->pixelType, first.data(), static_cast<LONGLONG>(frame.elementCount()),
                            blank, frame.bytes.data(), &anyNull, &status) != 0)
            badInput(name + ": cannot read the FITS data: " + fitsMessage(status));
    }

private:
    FitsFile file_;
    const FitsLayout* layout_;
    bool scaled_;  // integer data read as the floats its BSCALE and BZERO make
};

// Images in later HDUs (a mosaic's amplifiers, or a frame per extension as
// some acquisition programs write) are not frames of the series: that only
// the first is read is said, with how many follow. The current HDU is kept.
void warnOfLaterImages(fitsfile* file, const std::string& path)
{
    int image = 0, status = 0, hduType = 0, naxis = 0;
    fits_get_hdu_num(file, &image);
    std::vector<int> later;
    while (fits_movrel_hdu(file, 1, &hduType, &status) == 0) {
        naxis = 0;
        if (hduType == IMAGE_HDU && fits_get_img_dim(file, &naxis, &status) == 0 && naxis > 0) {
            int number = 0;
            later.push_back(fits_get_hdu_num(file, &number));
        }
    }
    status = 0;
    fits_clear_errmsg();
    fits_movabs_hdu(file, image, nullptr, &status);
    if (!later.empty())
        warnAbout(path + ": only its first image (HDU " + std::to_string(image) + ") is read; " +
                  std::to_string(later.size()) + " more follow" + (later.size() == 1 ? "s" : "") + " (HDU " +
                  std::to_string(later.front()) +
                  (later.size() > 1 ? " to " + std::to_string(later.back()) : std::string()) +
                  "), which kxhost does not take as frames");
}

// Opens the first HDU that holds an image and checks its layout and size.
std::unique_ptr<FrameReader> openFits(const InputFile& input)
{
    const std::string& path = input.path;
    int status = 0;
    fitsfile* raw = nullptr;
    // The file name is given as it is: CFITSIO's extended syntax (brackets, !, -) does not apply to paths users give.
    if (fits_open_diskfile(&raw, input.file.c_str(), READONLY, &status) != 0)
        badInput("cannot read " + path + " as FITS: " + fitsMessage(status));
    FitsFile file(raw);
    int hduType = 0;
    int naxis = 0;
    fits_get_hdu_type(raw, &hduType, &status);
    fits_get_img_dim(raw, &naxis, &status);
    // A primary HDU without data is common before image extensions, and
    // tables (an observation log, a catalogue) may come before the image.
    while (status == 0 && (hduType != IMAGE_HDU || naxis == 0)) {
        if (fits_movrel_hdu(raw, 1, &hduType, &status) != 0) break;
        naxis = 0;
        if (hduType == IMAGE_HDU) fits_get_img_dim(raw, &naxis, &status);
    }
    if (status != 0) badInput(path + ": no FITS image found (" + fitsMessage(status) + ")");
    warnOfLaterImages(raw, path);
    if (naxis < 2 || naxis > kMostAxes)
        badInput(path + ": a FITS image of " + std::to_string(naxis) +
                 " axes; kxhost reads images (2 axes) and cubes (3 axes)");
    LONGLONG naxes[kMostAxes] = {};
    std::fill(std::begin(naxes), std::end(naxes), 1);
    int equivalentType = 0;
    fits_get_img_sizell(raw, naxis, naxes, &status);
    fits_get_img_equivtype(raw, &equivalentType, &status);
    if (status != 0) badInput(path + ": damaged FITS header: " + fitsMessage(status));
    // Axes past the third of length 1 (a Stokes or a spectral axis of one
    // plane, as radio and spectral pipelines write) hold a cube as it is.
    for (int axis = 3; axis < naxis; ++axis)
        if (naxes[axis] != 1)
            badInput(path + ": a FITS image of " + std::to_string(naxis) + " axes, NAXIS" + std::to_string(axis + 1) +
                     " = " + std::to_string(naxes[axis]) +
                     "; kxhost reads images (2 axes) and cubes (3 axes, and further axes of length 1)");
    int bitpix = 0;
    fits_get_img_type(raw, &bitpix, &status);
    // Integers scaled by whole numbers stay integers (CFITSIO gives their
    // range as the next wider integer type), but a BLANK element among them
    // would read as the value it scales to, counted as data: such images
    // are read as floats, their BLANK elements NaN.
    if (status == 0 && bitpix > 0 && isScaledInteger(bitpix, equivalentType)) {
        char blank[FLEN_VALUE] = {};
        if (fits_read_keyword(raw, "BLANK", blank, nullptr, &status) == 0)
            equivalentType = bitpix == LONG_IMG ? DOUBLE_IMG : FLOAT_IMG;
        status = 0;
        fits_clear_errmsg();
    }
    const FitsLayout* layout = layoutOfImage(equivalentType);
    if (layout == nullptr)
        badInput(path + ": FITS data of 64-bit integers are not supported; kxhost reads 8, 16 and 32-bit integers and "
                        "32 and 64-bit floats");
    for (LONGLONG axis : naxes)
        if (axis < 1 || axis > 0x7FFFFFFF) badInput(path + ": FITS axis of " + std::to_string(axis) + " elements");
    checkFrameSize(path, uint64_t(naxes[0]), uint64_t(naxes[1]), layout->type);
    const ImageShape shape{static_cast<uint32_t>(naxes[0]), static_cast<uint32_t>(naxes[1]), layout->type,
                           static_cast<uint32_t>(naxes[2])};

    // The data the header declares must be in the file before anything is
    // allocated for it; the product is checked, since a lying header may
    // declare sizes whose product wraps.
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    fits_get_hduaddrll(raw, &headStart, &dataStart, &dataEnd, &status);
    uint64_t needed = uint64_t(std::abs(bitpix) / 8);
    bool fits = true;
    for (LONGLONG axis : naxes) fits = fits && multiplyChecked(needed, uint64_t(axis), needed);
    // A tile-compressed image (fpack) is a table of compressed tiles: the
    // table and its heap must be in the file, and the tiles able to expand
    // to the image (CFITSIO decodes them tile by tile).
    const int compressed = fits_is_compressed_image(raw, &status);
    uint64_t stored = needed;
    if (status == 0 && compressed) {
        LONGLONG rowBytes = 0, rows = 0, heap = 0;
        fits_read_key_lnglng(raw, "NAXIS1", &rowBytes, nullptr, &status);
        fits_read_key_lnglng(raw, "NAXIS2", &rows, nullptr, &status);
        fits_read_key_lnglng(raw, "PCOUNT", &heap, nullptr, &status);
        uint64_t most = 0;
        const bool table = rowBytes >= 0 && rows >= 0 && heap >= 0 &&
                           multiplyChecked(uint64_t(rowBytes), uint64_t(rows), stored) &&
                           stored <= UINT64_MAX - uint64_t(heap);
        stored = table ? stored + uint64_t(heap) : UINT64_MAX;
        if (status == 0 && (!multiplyChecked(stored, 32768, most) || most >= needed)) {
            if (stored > input.bytes - std::min<uint64_t>(input.bytes, uint64_t(std::max<LONGLONG>(dataStart, 0))))
                badInput(path + ": truncated FITS file: its table of compressed tiles declares " +
                         (table ? std::to_string(stored) + " bytes" : std::string("more than 2^64 bytes")) +
                         ", the file has " + std::to_string(input.bytes) + " bytes");
            needed = stored;
        } else if (status == 0) {
            badInput(path + ": damaged compressed FITS image: it declares " + std::to_string(naxes[0]) + " x " +
                     std::to_string(naxes[1]) + " x " + std::to_string(naxes[2]) + " elements (" +
                     std::to_string(needed) + " bytes), its tiles' " + std::to_string(stored) +
                     " bytes decode to at most " + std::to_string(most));
        }
    }
    if (status != 0 || !fits || dataStart < 0 || uint64_t(dataStart) > input.bytes ||
        needed > input.bytes - uint64_t(dataStart))
        badInput(path + ": truncated FITS file: its header declares " + std::to_string(naxes[0]) + " x " +
                 std::to_string(naxes[1]) + " x " + std::to_string(naxes[2]) + " elements (" +
                 (fits ? std::to_string(needed) + " bytes" : std::string("more than 2^64 bytes")) +
                 "), the file has " + std::to_string(input.bytes) + " bytes");
    const bool scaled = bitpix > 0 && (layout->type == KXD_F32 || layout->type == KXD_F64);
    return std::make_unique<FitsReader>(input, shape, std::move(file), layout, scaled);
}

class FitsCubeWriter : public SeriesWriter {
public:
    FitsCubeWriter(const std::string& file, const std::string& path, const SeriesDescription& series)
        : path_(path), series_(series)
    {
        layout_ = layoutOfType(series.type);
        if (layout_ == nullptr)
            badArgument("FITS holds numeric elements, not " + typeName(series.type) + " (" + path + ")");
        int status = 0;
        fitsfile* raw = nullptr;
        if (fits_create_diskfile(&raw, file.c_str(), &status) != 0)
            badInput("cannot create " + path + ": " + fitsMessage(status));
        file_.reset(raw);
        long naxes[3] = {static_cast<long>(series.width), static_cast<long>(series.height),
                         static_cast<long>(series.count)};
        fits_create_img(raw, layout_->imageType, series.count > 1 ? 3 : 2, naxes, &status);
        fits_write_date(raw, &status);
        for (const std::string& line : series.history) fits_write_history(raw, line.c_str(), &status);
        if (status != 0) badInput("cannot write " + path + ": " + fitsMessage(status));
    }

    void append(const Image& image) override
    {
        if (image.width != series_.width || image.height != series_.height || image.type != series_.type ||
            written_ >= series_.count)
            badInput("cannot add a " + std::to_string(image.width) + " x " + std::to_string(image.height) + " " +
                     typeName(image.type) + " frame to the FITS cube " + path_);
        int status = 0;
        LONGLONG first[3] = {1, 1, static_cast<LONGLONG>(written_ + 1)};
        // CFITSIO takes a non-const buffer but only reads it.
        void* elements = const_cast<unsigned char*>(image.bytes.data());
        if (fits_write_pixll(file_.get(), layout_->pixelType, first, static_cast<LONGLONG>(image.elementCount()),
                             elements, &status) != 0) {
            const std::string cause = writeFailureCause();
            badInput("cannot write " + path_ + ": " + fitsMessage(status) + cause);
        }
        ++written_;
    }

    void commit() override
    {
        if (written_ != series_.count)
            badInput(path_ + ": " + std::to_string(written_) + " of " + std::to_string(series_.count) +
                     " frames written");
        int status = 0;
        fits_close_file(file_.release(), &status);
        if (status != 0) {
            const std::string cause = writeFailureCause();
            badInput("cannot write " + path_ + ": " + fitsMessage(status) + cause);
        }
    }

private:
    std::string path_;
    SeriesDescription series_;
    const FitsLayout* layout_ = nullptr;
    FitsFile file_;
    std::size_t written_ = 0;
};

std::unique_ptr<SeriesWriter> openFitsWriter(const std::string& file, const std::string& name,
                                             const SeriesDescription& series)
{
    return std::make_unique<FitsCubeWriter>(file, name, series);
}

}  // namespace

const Format& fitsFormat()
{
    static const Format format{"FITS", "fits fit fts", nullptr, isFits, openFits, kx::isNumericType, "numeric types",
                               true,   openFitsWriter};
    return format;
}

}  // namespace kxhost
