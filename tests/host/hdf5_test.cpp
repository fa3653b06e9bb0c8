// HDF5 in and out, checked against h5py (another reader and writer of the
// same files): every element type kxhost writes reads back in h5py with its
// dtype and the NeXus layout, and what h5py writes (big-endian, deflated
// chunks, a dataset found without a name or named after the colon) reads
// back in kxhost element for element.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host_fixtures.h"
#include "image_files.h"
#include "kxhost_runner.h"

namespace {

using kxhost::Image;

class Hdf5Test : public kxtest::HostTest {
protected:
    // Runs a Python script with h5py in the test's directory; its standard output.
    std::string python(const std::string& script, int& status) const
    {
        const std::string file = path("script.py");
        std::ofstream(file) << "import sys, numpy as np, h5py\n" << script;
        std::FILE* pipe = popen(("cd '" + directory_.string() + "' && /usr/bin/python3 script.py 2>&1").c_str(), "r");
        std::string output;
        char buffer[512];
        for (std::size_t got; pipe != nullptr && (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            output.append(buffer, got);
        status = pipe != nullptr ? pclose(pipe) : -1;
        return output;
    }
    void SetUp() override
    {
        kxtest::HostTest::SetUp();
        int status = 0;
        python("", status);
        if (status != 0) GTEST_SKIP() << "no h5py (python3-h5py) for /usr/bin/python3";
    }
};

Image extremes(uint32_t type)
{
    Image image = Image::blank(5, 3, type);
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = static_cast<unsigned char>(i * 37 + (i % 3 == 0 ? 0xFF : 0));
    return image;
}

TEST_F(Hdf5Test, EveryTypeRoundTripsThroughH5py)
{
    const std::pair<uint32_t, const char*> types[] = {{KXD_U8, "|u1"},  {KXD_I8, "|i1"},  {KXD_U16, "<u2"},
                                                      {KXD_I16, "<i2"}, {KXD_U32, "<u4"}, {KXD_I32, "<i4"},
                                                      {KXD_F32, "<f4"}, {KXD_F64, "<f8"}};
    for (const auto& [type, dtype] : types) {
        const Image image = extremes(type);
        const std::string name = kxhost::typeName(type);
        kxhost::writeImage(path(name + ".h5"), image);
        // h5py reads it, says what it sees, and writes it back as h5py would: big-endian, deflated, elsewhere.
        int status = 0;
        const std::string seen = python(
            "f = h5py.File('" + name + ".h5', 'r')\n"
            "d = f['entry/data/data']\n"
            "print(d.dtype.str, d.shape, d.chunks, f['entry'].attrs['NX_class'].decode(),\n"
            "      f['entry/data'].attrs['NX_class'].decode(), f['entry/data'].attrs['signal'].decode())\n"
            "open('" + name + ".raw', 'wb').write(d[0].tobytes())\n"
            "g = h5py.File('" + name + "-back.h5', 'w')\n"
            "g.create_dataset('scan/stack', data=np.stack([d[0], d[0]]).astype(d.dtype.newbyteorder('>')),\n"
            "                 chunks=(1, 3, 5), compression='gzip')\n"
            "g.create_dataset('scan/one', data=d[0])\n",
            status);
        ASSERT_EQ(status, 0) << seen;
        EXPECT_EQ(seen, std::string(dtype) + " (1, 3, 5) (1, 3, 5) NXentry NXdata data\n") << name;
        std::ifstream raw(path(name + ".raw"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, std::string(image.bytes.begin(), image.bytes.end())) << name;

        const auto reader = kxhost::openFrameReader(path(name + "-back.h5"));  // its only 3-D dataset
        ASSERT_EQ(reader->shape().frames, 2U) << name;
        const Image back = reader->read(1);
        EXPECT_EQ(back.type, type) << name;
        EXPECT_TRUE(back.bytes == image.bytes) << name;
        const Image named = kxhost::readImage(path(name + "-back.h5") + ":/scan/one");
        EXPECT_TRUE(named.bytes == image.bytes) << name;
    }
}

TEST_F(Hdf5Test, CorrectStreamsAStackAndRecordsItsSteps)
{
    int status = 0;
    const std::string made = python(
        "f = h5py.File('in.h5', 'w')\n"
        "f.create_dataset('entry/data/data', data=np.arange(6 * 4 * 7, dtype='u2').reshape(6, 4, 7), chunks=(1, 4, 7))\n"
        "f.create_dataset('entry/dark', data=np.ones((3, 4, 7), dtype='u2'))\n",
        status);
    ASSERT_EQ(status, 0) << made;
    const kxtest::HostRun result = run("correct in.h5 --sum 2 --type u32 -o sums.h5");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("at sums.h5 (one 3-D HDF5 dataset) on"), std::string::npos) << result.output;
    const std::string seen = python(
        "d = h5py.File('sums.h5', 'r')['entry/data/data']\n"
        "e = np.arange(6 * 4 * 7, dtype='u4').reshape(3, 2, 4, 7).sum(axis=1)\n"
        "print(d.shape, d.dtype, bool((d[:] == e).all()), [h.decode() if isinstance(h, bytes) else h\n"
        "      for h in d.attrs['history']][-2:])\n",
        status);
    EXPECT_EQ(seen, "(3, 4, 7) uint32 True ['sum of 2 frames per result', 'stored as u32 (integers wrap)']\n");
    const kxtest::HostRun over = run("correct in.h5:/entry/data/data -o in.h5");
    EXPECT_EQ(over.status, 2) << over.output;
    EXPECT_NE(over.output.find("would overwrite the input in.h5"), std::string::npos) << over.output;
    // Without /entry/data/data and with two 3-D datasets, the file must say which.
    python("f = h5py.File('two.h5', 'w')\nf['a'] = np.zeros((2, 2, 2))\nf['b'] = np.zeros((2, 2, 2))\n", status);
    const kxtest::HostRun two = run("stats two.h5");
    EXPECT_EQ(two.status, 1);
    EXPECT_NE(two.output.find("two.h5: no /entry/data/data, no NeXus default and 2 3-D datasets (/a, /b); name one "
                              "as two.h5:/"),
              std::string::npos)
        << two.output;
}

// A dataset behind an external link or a virtual dataset is held by the
// files they name (the way detectors split a master file from its data
// files); a virtual dataset whose source is missing, or a dataset whose
// chunks were never all written, must not pass its missing frames as zeros.
// Frames sharing a chunk read as theirs.
TEST_F(Hdf5Test, LinkedDataIsReadAndUnwrittenFramesFail)
{
    int status = 0;
    const std::string made = python(
        "a = np.arange(3 * 6 * 8, dtype='u2').reshape(3, 6, 8)\n"
        "h5py.File('data.h5', 'w')['stack'] = a\n"
        "h5py.File('master.h5', 'w')['entry/data/data'] = h5py.ExternalLink('data.h5', '/stack')\n"
        "d = h5py.File('partial.h5', 'w').create_dataset('entry/data/data', (3, 6, 8), 'u2', chunks=(1, 3, 8))\n"
        "d[0] = a[0]\n"
        "d[1, :3] = a[1, :3]\n"
        "h5py.File('never.h5', 'w').create_dataset('entry/data/data', (3, 6, 8), 'u2')\n"
        "v = h5py.VirtualLayout(shape=(3, 6, 8), dtype='u2')\n"
        "v[0:3] = h5py.VirtualSource('data.h5', '/stack', shape=(3, 6, 8))\n"
        "h5py.File('virtual.h5', 'w').create_virtual_dataset('entry/data/data', v)\n"
        "w = h5py.VirtualLayout(shape=(6, 6, 8), dtype='u2')\n"
        "w[0:3] = h5py.VirtualSource('data.h5', '/stack', shape=(3, 6, 8))\n"
        "w[3:6] = h5py.VirtualSource('lost.h5', '/stack', shape=(3, 6, 8))\n"
        "h5py.File('gaps.h5', 'w').create_virtual_dataset('entry/data/data', w)\n"
        // A source that is a FIFO: opening it to look would wait for a writer for ever.
        "import os; os.mkfifo('pipe.h5')\n"
        "f = h5py.VirtualLayout(shape=(3, 6, 8), dtype='u2')\n"
        "f[0:3] = h5py.VirtualSource('pipe.h5', '/stack', shape=(3, 6, 8))\n"
        "h5py.File('fifo.h5', 'w').create_virtual_dataset('entry/data/data', f)\n"
        "h5py.File('fifo-link.h5', 'w')['entry/data/data'] = h5py.ExternalLink('pipe.h5', '/stack')\n"
        "h5py.File('one.h5', 'w')['stack'] = a[:1]\n"
        "w = h5py.VirtualLayout(shape=(4, 6, 8), dtype='u2')\n"
        "w[0:3] = h5py.VirtualSource('data.h5', '/stack', shape=(3, 6, 8))\n"
        "h5py.File('hole.h5', 'w').create_virtual_dataset('entry/data/data', w)\n"
        "w[3:4] = h5py.VirtualSource('data.h5', '/stack', shape=(3, 6, 8))[0:1]\n"
        "h5py.File('whole.h5', 'w').create_virtual_dataset('entry/data/data', w)\n"
        "w[2:4] = h5py.VirtualSource('one.h5', '/stack', shape=(2, 6, 8))\n"
        "h5py.File('short.h5', 'w').create_virtual_dataset('entry/data/data', w)\n"
        "w = h5py.VirtualLayout(shape=(3, 6, 8), dtype='u2')\n"
        "w[:, :, 0:5] = h5py.VirtualSource('data.h5', '/stack', shape=(3, 6, 8))[:, :, 0:5]\n"
        "w[0:3:2, :, 5:8] = h5py.VirtualSource('data.h5', '/stack', shape=(3, 6, 8))[0:3:2, :, 5:8]\n"
        "w[1, :, 5:8] = h5py.VirtualSource('data.h5', '/stack', shape=(3, 6, 8))[1, :, 5:8]\n"
        "h5py.File('pieces.h5', 'w').create_virtual_dataset('entry/data/data', w)\n"
        "h5py.File('shared.h5', 'w').create_dataset('entry/data/data', compression='gzip', chunks=(5, 256, 512),\n"
        "    data=np.arange(5 * 256 * 512, dtype='u4').reshape(5, 256, 512).astype('u2'))\n",
        status);
    ASSERT_EQ(status, 0) << made;
    const auto linked = kxhost::openFrameReader(path("master.h5"));
    ASSERT_EQ(linked->shape().frames, 3U);
    EXPECT_EQ(linked->read(2).elements<uint16_t>()[0], 2 * 6 * 8);
    EXPECT_EQ(kxhost::readFrame(path("virtual.h5"), 2).elements<uint16_t>()[0], 2 * 6 * 8);
    // Five frames in one chunk (read through a cache that holds the chunk).
    const auto shared = kxhost::openFrameReader(path("shared.h5"));
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(shared->read(k).elements<uint16_t>()[7], uint16_t(k * 256 * 512 + 7)) << k;
    // A virtual dataset of pieces (halves of frames, every other frame) is read as its sources give it.
    const auto pieces = kxhost::openFrameReader(path("pieces.h5"));
    for (uint32_t k = 0; k < 3; ++k) EXPECT_TRUE(pieces->read(k).bytes == linked->read(k).bytes) << k;
    EXPECT_TRUE(kxhost::readFrame(path("whole.h5"), 3).bytes == linked->read(0).bytes);
    // What no source gives would read as the fill value: a source missing, shorter than its mapping, none at all;
    // and a source or a link's file that is a FIFO, which would be waited on for ever.
    for (const auto& [file, message] :
         {std::pair{"gaps.h5", "gaps.h5:/entry/data/data: the virtual dataset takes frames from lost.h5:/stack, "
                               "which cannot be opened"},
          std::pair{"fifo.h5", "fifo.h5:/entry/data/data: the virtual dataset takes frames from pipe.h5:/stack, "
                               "which cannot be opened"},
          std::pair{"fifo-link.h5", "fifo-link.h5:/entry/data/data: an external link to pipe.h5:/stack, whose pipe.h5 "
                                    "is not a file"},
          std::pair{"short.h5", "short.h5:/entry/data/data: the virtual dataset needs one.h5:/stack to hold 2 x 6 x 8 "
                                "elements, it holds 1 x 6 x 8"},
          std::pair{"hole.h5", "hole.h5:/entry/data/data frame 4 of 4: no source of the virtual dataset covers it"}}) {
        const kxtest::HostRun missing = run(std::string("stats ") + file);
        EXPECT_EQ(missing.status, 1) << missing.output;
        EXPECT_NE(missing.output.find(message), std::string::npos) << missing.output;
    }
    // Read by stats on the main thread, by correct on a worker thread: either says only kxhost's message.
    for (const char* arguments : {"stats partial.h5", "correct partial.h5 --type u16 -o out.tif"}) {
        const kxtest::HostRun partial = run(arguments);
        EXPECT_EQ(partial.status, 1) << partial.output;
        EXPECT_NE(partial.output.find("partial.h5:/entry/data/data frame 2 of 3: its data was never written (the "
                                      "HDF5 chunk at row 3, column 0 is not in the file)"),
                  std::string::npos)
            << partial.output;
        EXPECT_EQ(partial.output.find("HDF5-DIAG"), std::string::npos) << partial.output;
    }
    // Contiguous data libhdf5 never allocated (nothing was written) is not a truncated file.
    const kxtest::HostRun never = run("stats never.h5");
    EXPECT_EQ(never.status, 1) << never.output;
    EXPECT_NE(never.output.find("never.h5:/entry/data/data: its data was never written"), std::string::npos)
        << never.output;
}

// Files as detectors and their control programs leave them: a master file
// linking its data files data_000001, data_000002 ... (all present, one
// missing), a NeXus default chain naming the data (alone, or beside
// /entry/data/data), a file still being written in single-writer mode (read
// as it is now, said), one its writer left marked open, and frames an
// acquisition stopped before writing, inside chunks of several frames
// (where the file cannot tell, said).
TEST_F(Hdf5Test, DetectorFilesAreReadAsTheirWritersLeftThem)
{
    int status = 0;
    const std::string made = python(
        "import subprocess, os\n"
        "a = np.arange(5 * 4 * 6, dtype='u2').reshape(5, 4, 6)\n"
        "h5py.File('series_data_000001.h5', 'w')['entry/data/data'] = a[:3]\n"
        "h5py.File('series_data_000002.h5', 'w')['entry/data/data'] = a[3:]\n"
        "for name, files in (('series_master.h5', 2), ('lost_master.h5', 3)):\n"
        "    with h5py.File(name, 'w') as f:\n"
        "        for k in range(1, files + 1):\n"
        "            f['entry/data/data_%06d' % k] = h5py.ExternalLink('series_data_%06d.h5' % k, '/entry/data/data')\n"
        "for name, raw in (('chain.nxs', False), ('both.nxs', True)):\n"
        "    with h5py.File(name, 'w') as f:\n"
        "        f['scan/detector/frames'] = a\n"
        "        f['scan/detector/mask'] = a\n"
        "        f.attrs['default'] = 'scan'\n"
        "        f['scan'].attrs['default'] = 'detector'\n"
        "        f['scan/detector'].attrs['signal'] = 'frames'\n"
        "        if raw: f['entry/data/data'] = a[:2]\n"
        "with h5py.File('empty.h5', 'w') as f:\n"
        "    f.create_dataset('entry/data/data', (0, 4, 6), 'u2', maxshape=(None, 4, 6))\n"
        "with h5py.File('stopped.h5', 'w') as f:\n"
        "    f.create_dataset('entry/data/data', (5, 4, 6), 'u2', chunks=(3, 4, 6))[:4] = a[:4] + 1\n"
        "crashed = h5py.File('crashed.h5', 'w', libver='latest')\n"
        "crashed['entry/data/data'] = a\n"
        "crashed.flush()\n"
        "f = h5py.File('live.h5', 'w', libver='latest')\n"
        "d = f.create_dataset('entry/data/data', (2, 4, 6), 'u2', maxshape=(None, 4, 6), chunks=(1, 4, 6))\n"
        "f.swmr_mode = True\n"
        "d[:] = a[:2]\n"
        "d.flush()\n"
        "r = subprocess.run(['" KXHOST_PATH "', 'stats', 'live.h5'], capture_output=True, text=True)\n"
        "print(r.returncode, r.stderr + r.stdout)\n"
        "sys.stdout.flush()\n"
        "os._exit(0)  # crashed.h5 and live.h5 are left open, as by a writer that died\n",
        status);
    ASSERT_EQ(status, 0) << made;
    EXPECT_EQ(made.rfind("0 kxhost: warning: live.h5 is open for writing by another program (HDF5 single-writer "
                         "mode): the frames it holds now are read",
                         0),
              0U)
        << made;
    EXPECT_NE(made.find("live.h5 frame 2 of 2: 6 x 4 u16"), std::string::npos) << made;

    const auto series = kxhost::openFrameReader(path("series_master.h5"));
    ASSERT_EQ(series->shape().frames, 5U);
    for (uint32_t k : {4U, 0U, 3U}) EXPECT_EQ(series->read(k).elements<uint16_t>()[0], k * 24) << k;
    EXPECT_EQ(kxhost::readFrame(path("chain.nxs"), 4).elements<uint16_t>()[0], 4 * 24);

    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        // The data files a master file links to are inputs too.
        {"correct series_master.h5 --type u16 -o series_data_000002.h5", 2,
         "the result series_data_000002.h5 would overwrite the input "},
        {"stats lost_master.h5", 1,
         "lost_master.h5:/entry/data/data_000003: an external link to series_data_000003.h5:/entry/data/data, which "
         "cannot be opened"},
        {"stats both.nxs", 0,
         "warning: both.nxs: reading /entry/data/data, though the file's NeXus default (its default and signal "
         "attributes) is /scan/detector/frames; name that as both.nxs:/scan/detector/frames"},
        {"correct empty.h5 -o out.tif", 1,
         "empty.h5:/entry/data/data: a stack of 0 frames of 6 x 4 (a dataset made to grow that was never given a "
         "frame)"},
        {"stats crashed.h5", 1,
         "cannot read crashed.h5 as HDF5: it is marked open for writing: a program is writing it, or one that did "
         "ended without closing it (once none is, h5clear -s crashed.h5 clears the mark)"},
        {"stats stopped.h5", 0,
         "warning: stopped.h5:/entry/data/data frame 5 of 5: every element is the dataset's fill value, which is how "
         "a frame never written reads (an acquisition stopped early?); stored in chunks of 3 frames"},
    };
    for (const Case& c : cases) {
        const kxtest::HostRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
    }
}

// Data this build cannot decode is named with its cause: a filter whose
// plugin is missing (libhdf5 alone would speak of its plugin directory),
// data kept in external raw files. A chunk an optional filter left
// unfiltered still reads.
TEST_F(Hdf5Test, DataLibhdf5CannotReadIsNamedWithItsCause)
{
    int status = 0;
    // No plugin is loaded, whatever this machine has installed.
    setenv("HDF5_PLUGIN_PRELOAD", "::", 1);
    const std::string made = python(
        "h5py.File('lzf.h5', 'w').create_dataset('entry/data/data', data=np.zeros((2, 64, 64), 'u2'),\n"
        "    compression='lzf', chunks=(1, 64, 64))\n"
        "# As an Eiger writes it: bitshuffle with LZ4, the filter not named, chunks written as they came.\n"
        "d = h5py.File('eiger.h5', 'w').create_dataset('entry/data/data', (2, 4, 6), 'u2', chunks=(1, 4, 6),\n"
        "    compression=32008, compression_opts=(0, 2), allow_unknown_filter=True)\n"
        "d.id.write_direct_chunk((0, 0, 0), bytes(40))\n"
        "d.id.write_direct_chunk((1, 0, 0), bytes(40))\n"
        "h5py.File('small-lzf.h5', 'w').create_dataset('entry/data/data', data=np.arange(24, dtype='u2')\n"
        "    .reshape(1, 4, 6), compression='lzf')\n"
        "np.zeros((2, 4, 6), 'u2').tofile('raw.bin')\n"
        "h5py.File('external.h5', 'w').create_dataset('entry/data/data', (2, 4, 6), 'u2',\n"
        "    external=[('raw.bin', 0, 96)])\n",
        status);
    const kxtest::HostRun lzf = run("stats lzf.h5");
    const kxtest::HostRun small = run("stats small-lzf.h5");
    const kxtest::HostRun eiger = run("stats eiger.h5");
    unsetenv("HDF5_PLUGIN_PRELOAD");
    ASSERT_EQ(status, 0) << made;
    EXPECT_EQ(eiger.status, 1) << eiger.output;
    EXPECT_NE(eiger.output.find("eiger.h5:/entry/data/data frame 1 of 2: cannot read the HDF5 data: its data is "
                                "compressed with the HDF5 filter 32008 (bitshuffle), which this libhdf5 cannot "
                                "decode (no plugin for it on HDF5_PLUGIN_PATH; Debian's package bitshuffle has one)"),
              std::string::npos)
        << eiger.output;
    EXPECT_EQ(lzf.status, 1) << lzf.output;
    EXPECT_NE(lzf.output.find("lzf.h5:/entry/data/data frame 1 of 2: cannot read the HDF5 data: its data is "
                              "compressed with the HDF5 filter 32000 (lzf), which this libhdf5 cannot decode"),
              std::string::npos)
        << lzf.output;
    EXPECT_EQ(small.status, 0) << small.output;
    EXPECT_NE(small.output.find("min 0  max 23"), std::string::npos) << small.output;
    const kxtest::HostRun external = run("stats external.h5");
    EXPECT_EQ(external.status, 1) << external.output;
    EXPECT_NE(external.output.find("external.h5:/entry/data/data: its data is kept outside the HDF5 file, in 1 "
                                   "external raw file(s) (raw.bin)"),
              std::string::npos)
        << external.output;
}

}  // namespace
