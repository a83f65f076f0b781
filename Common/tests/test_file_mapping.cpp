/*
 * Checks the mapping layer against real files in a fresh temporary directory per test.
 * regionFromFile maps a whole file, or a window of size and offset, in one call. FileMapping opens
 * a file or an anonymous scratch area and hands out regions, and a region hands out parts that
 * keep the mapping alive after both the region and the mapping are closed. Access values are
 * checked both when a mapping opens and when a region is taken, and refused calls are shown to
 * leave the file's bytes as they were.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Common/files/FileMapping.h"

namespace fs = std::filesystem;
using Utils::Files::FileMapping;
using Utils::Files::MappedRegion;
using Utils::Files::MappedRegionMemory;
using Utils::Files::MappedRegionPart;
using Utils::Files::regionFromFile;

namespace {

class FileMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "mapping-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so it writes into the string's own buffer
        // without changing its length.
        ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = (m_dir / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file
        // holds all its bytes before the caller maps it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool dirEmpty() const { return fs::is_empty(m_dir); }

    fs::path m_dir;
};

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxy";  // 25 bytes

TEST_F(FileMappingTest, RegionFromFileMapsTheWholeFileUnchanged)
{
    EXPECT_FALSE(regionFromFile((m_dir / "missing").string()).isValid());

    const std::string path = write("letter", kAlphabet);
    MappedRegion region = regionFromFile(path);
    ASSERT_TRUE(region.isValid());
    EXPECT_EQ(25u, region.size());
    EXPECT_EQ(0u, region.offset());
    EXPECT_EQ(kAlphabet, std::string(region.data(), region.size()));

    // A window never resizes the file, and one past its end is refused.
    MappedRegion window = regionFromFile(path, false, 10, 5);
    ASSERT_TRUE(window.isValid());
    // Size comes before offset: 10 bytes from offset 5 are the letters f to o.
    EXPECT_EQ("fghijklmno", std::string(window.data(), window.size()));
    EXPECT_EQ(5u, window.offset());
    // 30 bytes from offset 0 would end 5 bytes past the 25-byte file.
    EXPECT_FALSE(regionFromFile(path, false, 30, 0).isValid());
    // Offset 26 starts past the last byte, so even a size of 0 is refused.
    EXPECT_FALSE(regionFromFile(path, false, 0, 26).isValid());
    EXPECT_EQ(kAlphabet, read(path));
}

TEST_F(FileMappingTest, EmptyFileGivesAValidRegionOfNoBytes)
{
    const std::string path = write("empty", "");
    MappedRegion region = regionFromFile(path);
    EXPECT_TRUE(region.isValid());
    EXPECT_EQ(0u, region.size());
    EXPECT_NE(nullptr, region.data());
}

TEST_F(FileMappingTest, RegionPartWindowBounds)
{
    MappedRegion region = regionFromFile(write("letter", kAlphabet));
    ASSERT_TRUE(region.isValid());
    struct Case {
        unsigned int offset, size;
        bool valid;
    };
    // A part is valid only when offset plus size stays within the 25 bytes, and ending exactly at
    // the end, as 25+0 and 0+25 do, is allowed. UINT_MAX-10 plus 32 wraps in 32 bits to 21, which
    // is within 25, so a check on the wrapped sum would pass it; it must still be refused.
    // UINT_MAX plus 1 likewise wraps to 0.
    for (const Case& c : {Case{10, 20, false}, Case{5, 20, true}, Case{0, 25, true},
                          Case{0, 26, false}, Case{25, 0, true}, Case{26, 0, false},
                          Case{UINT_MAX - 10, 32, false}, Case{UINT_MAX, 1, false}}) {
        MappedRegionPart part = region.regionPart(c.offset, c.size);
        EXPECT_EQ(c.valid, part.isValid()) << c.offset << "+" << c.size;
        if (c.valid) {
            EXPECT_EQ(region.data() + c.offset, part.data());
            EXPECT_EQ(c.size, part.size());
        } else {
            // A refused part carries a null pointer and size 0, not a window clamped to the
            // region.
            EXPECT_EQ(nullptr, part.data());
            EXPECT_EQ(0u, part.size());
        }
    }
    // A part's offset is relative to its own window; a sum beyond 32 bits is refused.
    MappedRegionPart part = region.regionPart(5, 20);
    // Offset 3 inside a part that starts at 5 is file offset 8, so the four bytes are i to l.
    MappedRegionPart inner = part.regionPart(3, 4);
    EXPECT_EQ("ijkl", std::string(inner.data(), inner.size()));
    // Offset UINT_MAX-2 added to the part's own start of 5 passes 32 bits, so even a size of 0 is
    // refused.
    EXPECT_FALSE(part.regionPart(UINT_MAX - 2, 0).isValid());
}

TEST_F(FileMappingTest, PartKeepsTheMappingAlive)
{
    MappedRegionPart part;
    {
        FileMapping mapping(write("letter", kAlphabet), FileMapping::ReadOnly);
        MappedRegion region = mapping.region(0, 0, FileMapping::ReadOnly);
        // The part is taken before both closes, which leave it as the only holder of the mapping.
        part = region.regionPart(20, 5);
        region.close();
        mapping.close();
        EXPECT_FALSE(region.isValid());
    }
    ASSERT_TRUE(part.isValid());
    EXPECT_EQ("uvwxy", std::string(part.data(), part.size()));
    // Counted from the start of the file, not from the region; here both start at 0.
    EXPECT_EQ(20u, part.offsetInFile());
    part.close();
    EXPECT_FALSE(part.isValid());
    EXPECT_EQ(0u, part.size());
}

TEST_F(FileMappingTest, DeleteOnCloseRemovesTheFileWithItsLastHolder)
{
    const std::string path = write("upload", kAlphabet);
    // The second argument asks for the file to be deleted once nothing holds the mapping any more.
    MappedRegion region = regionFromFile(path, true);
    ASSERT_TRUE(region.isValid());
    MappedRegionPart part = region.regionPart(0, 3);
    region.close();
    // The part still holds the mapping, so closing the region leaves the file on disk and its
    // bytes readable.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ("abc", std::string(part.data(), 3));
    part.close();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileMappingTest, OpenWithSizeReplacesTheFileWithZeroBytes)
{
    const std::string path = write("letter", kAlphabet);
    FileMapping mapping;
    // Passing a size replaces the 25 letters with 100 zero bytes, even though the access is
    // read-only.
    ASSERT_TRUE(mapping.open(path, 100, FileMapping::ReadOnly));
    EXPECT_EQ(std::string(100, '\0'), read(path));
    MappedRegion region = mapping.region(0, 0, FileMapping::ReadOnly);
    ASSERT_TRUE(region.isValid());
    EXPECT_EQ(100u, region.size());
    // Read-write regions are refused on a read-only mapping.
    EXPECT_FALSE(mapping.region(0, 0, FileMapping::ReadWrite).isValid());
}

TEST_F(FileMappingTest, InvalidAccessIsRefused)
{
    const std::string path = write("letter", kAlphabet);
    // 0, 4 and all bits set are refused by each way of opening, and the refused object stays
    // unopened.
    for (unsigned int access : {0u, 4u, 0xFFFFFFFFu}) {
        FileMapping refused;
        EXPECT_FALSE(refused.open(path, access)) << access;
        EXPECT_FALSE(refused.isOpened());
        EXPECT_FALSE(refused.openInPagefile(4096, access));
        EXPECT_FALSE(regionFromFile(path, false, 0, 0, access).isValid());
    }
    FileMapping mapping(path, FileMapping::ReadOnly);
    ASSERT_TRUE(mapping.isOpened());
    EXPECT_FALSE(mapping.region(0, 0, 0).isValid());
    EXPECT_FALSE(mapping.region(0, 0, 4).isValid());
    EXPECT_EQ(kAlphabet, read(path));
}

TEST_F(FileMappingTest, ReadWriteRegionWritesThrough)
{
    const std::string path = write("letter", kAlphabet);
    {
        FileMapping mapping(path, FileMapping::ReadWriteAll);
        // Three bytes from offset 1 are b, c and d, so writing indexes 0 and 2 changes file bytes
        // 1 and 3.
        MappedRegion region = mapping.region(3, 1, FileMapping::ReadWrite);
        ASSERT_TRUE(region.isValid());
        region.data()[0] = 'B';
        region.data()[2] = 'D';
    }
    // The mapping ends with the scope above, and the stream then reads what was written through
    // it.
    EXPECT_EQ("aBcDefghijklmnopqrstuvwxy", read(path));
}

TEST_F(FileMappingTest, CopiesOfParts)
{
    MappedRegion region = regionFromFile(write("letter", kAlphabet));
    MappedRegionPart fromRegion = region.regionPart(2, 3);
    MappedRegionPart copy(fromRegion);
    EXPECT_EQ(fromRegion.data(), copy.data());
    EXPECT_EQ(3u, copy.size());

    char bytes[] = "0123456789";
    MappedRegionMemory memory(bytes, 10);
    MappedRegionPart fromMemory = memory.regionPart(4, 2);
    EXPECT_EQ(bytes + 4, fromMemory.data());
    // A part over plain memory cannot be copied by construction, yet assignment from it below
    // keeps its pointer.
    EXPECT_FALSE(MappedRegionPart(fromMemory).isValid());
    EXPECT_EQ(bytes, memory.regionPart(8, 5).data());  // outside: the (0, 0) window
    EXPECT_EQ(0u, memory.regionPart(8, 5).size());

    MappedRegionPart assigned;
    assigned = fromMemory;
    EXPECT_EQ(bytes + 4, assigned.data());
    assigned = fromRegion;
    EXPECT_EQ(region.data() + 2, assigned.data());
    assigned = MappedRegionPart();  // an empty source attaches to nothing: the part stays
    EXPECT_EQ(region.data() + 2, assigned.data());
    // 20 plus 6 ends a byte past the region, so attach returns false; 20 plus 5 ends exactly at
    // its end.
    EXPECT_FALSE(assigned.attach(region, 20, 6));
    EXPECT_TRUE(assigned.attach(region, 20, 5));
    EXPECT_EQ("uvwxy", std::string(assigned.data(), assigned.size()));
}

TEST_F(FileMappingTest, ScratchBuffersLeaveNoFileBehind)
{
    // With TMPDIR pointing at the test directory, any named file a scratch mapping made there
    // would show in dirEmpty.
    ASSERT_EQ(0, ::setenv("TMPDIR", m_dir.c_str(), 1));
    {
        MappedRegion region;
        {
            FileMapping scratch;
            ASSERT_TRUE(scratch.openInPagefile(400000, 3));
            // The region is assigned to a variable of the outer scope so that it outlives the
            // scratch mapping.
            region = scratch.region(0, 0, 3);
            EXPECT_TRUE(dirEmpty());
        }
        ASSERT_TRUE(region.isValid());
        ASSERT_EQ(400000u, region.size());
        EXPECT_EQ(0, region.data()[0]);
        // A scratch area starts filled with zeros up to its last byte, and writing to it still
        // makes no file.
        EXPECT_EQ(0, region.data()[399999]);
        region.data()[399999] = 'z';
        EXPECT_EQ('z', region.data()[399999]);
        EXPECT_TRUE(dirEmpty());
    }
    EXPECT_TRUE(dirEmpty());
    FileMapping none;
    EXPECT_FALSE(none.openInPagefile(0, 3));
    ::unsetenv("TMPDIR");
}

}  // namespace
