// The converter registry: empty answers, how names are stored and looked up, the first record
// kept, typed creation and the deleter that keeps a library record alive.
#include <gtest/gtest.h>

#include <typeinfo>

#include "drivers/plaintext/ExternalObjectConverter.h"

namespace {

// Counts calls to CountedStorage::release. Tests set it to zero just before the step they measure,
// so releases from earlier steps do not count.
int g_released = 0;

// A storage that counts its own releases. The tests use it to see whether the deleter or a refused
// cast handed the object back. Every other member is a no-op that reports nothing.
class CountedStorage : public IDataStorage {
public:
    void release() override
    {
        ++g_released;
        // Deletes itself, so an instance must come from new, as makeStorage does. Nothing may
        // touch it after release.
        delete this;
    }
    unsigned int kind() const override { return MainObjectStorage; }
    void setData(const unsigned char*, unsigned long long) override {}
    const unsigned char* data() const override { return nullptr; }
    unsigned long long size() const override { return 0; }
    void clear() override {}
    void setProperty(const char*, const char*) override {}
};

// Ignores the name and the kind it is given and always returns a fresh CountedStorage, so a call
// on any record built with it can be counted.
IMainObject* makeStorage(const char*, unsigned int) { return new CountedStorage; }
// Always returns null. Registering it first under a name shows which of two records is kept.
IMainObject* makeNothing(const char*, unsigned int) { return nullptr; }

// Each record gets its own LibHandle. The kind is stored unchecked, so an out-of-range value such
// as 9 can be registered.
boost::shared_ptr<LibInfo> record(CreateMainObjectFn create, unsigned int kind)
{
    boost::shared_ptr<LibInfo> info(new LibInfo);
    info->library.reset(new LibHandle);
    info->create = create;
    info->kind = kind;
    return info;
}

// All tests here work on the object instance() returns, so records registered by one test are
// still there in the later ones.
DLPProcessorFactory& registry() { return *DLPProcessorFactory::instance(); }

TEST(ConverterRegistry, EmptyRegistryAnswersNo)
{
    // Nothing has been registered yet, so every query below must answer no, and creation must give
    // an empty pointer or a null second member.
    EXPECT_TRUE(registry().scan());
    for (unsigned kind : {0u, 1u, 2u, 3u})
        EXPECT_FALSE(
            registry().isSupportedObject("text/plain", static_cast<EnumMainObjectTypes>(kind)));
    EXPECT_FALSE(registry().createProcessor("application/pdf"));
    EXPECT_FALSE(registry().createArchiveProcessor("application/zip"));
    EXPECT_FALSE(registry().createStorage("memory"));
    EXPECT_EQ(registry().createObject("x", 7).second, nullptr);
}

// The registered name is kept exactly as written, but each query is trimmed and upper-cased.
// "Text/Plain" therefore never matches its own spelling, since the query becomes "TEXT/PLAIN". "
// text/csv\t" becomes "TEXT/CSV" and matches.
TEST(ConverterRegistry, LookupsUseTheTrimmedUpperCaseName)
{
    registry().registerObject("Text/Plain", record(makeStorage, MainObjectStorage));
    registry().registerObject("TEXT/CSV", record(makeStorage, MainObjectStorage));
    EXPECT_FALSE(registry().isSupportedObject("Text/Plain", MainObjectStorage));  // stored as given
    EXPECT_TRUE(registry().isSupportedObject(" text/csv\t", MainObjectStorage));
    // A name matches only under the kind it was registered with.
    EXPECT_FALSE(registry().isSupportedObject("text/csv", MainObjectProcessor));
}

TEST(ConverterRegistry, UnknownKindIsIgnoredAndTheFirstRecordKept)
{
    // Kind 9 is none of kinds 0 to 2, so the record cannot be found under any of them.
    registry().registerObject("ODD", record(makeStorage, 9));
    for (unsigned kind : {0u, 1u, 2u})
        EXPECT_FALSE(registry().isSupportedObject("odd", static_cast<EnumMainObjectTypes>(kind)));
    registry().registerObject("TWICE", record(makeNothing, MainObjectStorage));
    // A second record under an existing name is ignored. createStorage therefore still calls
    // makeNothing and answers empty.
    registry().registerObject("TWICE", record(makeStorage, MainObjectStorage));
    EXPECT_FALSE(registry().createStorage("twice"));  // the first record makes nothing
}

TEST(ConverterRegistry, EnumCallbackRegistersWithTheLibrary)
{
    // The context carries the factory, the library handle shared by every record it registers, and
    // the create function.
    DLPProcessorFactory::EnumContext context{
        &registry(), boost::shared_ptr<LibHandle>(new LibHandle), makeStorage};
    DLPProcessorFactory::enumCallback(&context, "ENUMERATED", MainObjectStorage);
    EXPECT_TRUE(registry().isSupportedObject("enumerated", MainObjectStorage));
}

TEST(ConverterRegistry, ObjectsKeepTheirLibraryRecordAndAreReleased)
{
    boost::shared_ptr<LibInfo> info = record(makeStorage, MainObjectStorage);
    registry().registerObject("KEPT", info);
    // Taken after registration, so the count includes the reference the registry holds.
    const long held = info.use_count();
    g_released = 0;
    {
        boost::shared_ptr<IDataStorage> storage = registry().createStorage("kept");
        ASSERT_TRUE(storage);
        // A created object holds one more reference to its record while it lives, which keeps the
        // library record alive.
        EXPECT_EQ(info.use_count(), held + 1);
    }
    // Dropping the pointer runs the deleter, which calls release exactly once and then gives back
    // its reference to the record.
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(info.use_count(), held);
}

TEST(ConverterRegistry, WrongInterfaceIsReleasedAndRefused)
{
    // The record makes a storage but is registered as a processor kind.
    registry().registerObject("NOT/A/PROCESSOR", record(makeStorage, MainObjectProcessor));
    g_released = 0;
    // The object is released before std::bad_cast leaves createProcessor, so it is not leaked.
    EXPECT_THROW(registry().createProcessor("not/a/processor"), std::bad_cast);
    EXPECT_EQ(g_released, 1);
}

TEST(ConverterRegistry, DeleterToleratesNull)
{
    MainObjectDeleter deleter(record(makeStorage, MainObjectStorage));
    // Passes if the deleter returns without calling anything on the null pointer.
    deleter(nullptr);
}

}  // namespace
