// The registry: replaced in one step, so a reader never finds a GUID missing while it is
// replaced; records stay alive for their users after they leave the registry.
#include "nif/wordform/src/category_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace wordform {
namespace {

category_registry::record_ptr record(int32_t priority)
{
    auto r = std::make_shared<PortCategory>();
    r->priority = priority;
    r->dict = std::make_shared<dict_t>();
    return r;
}

guid_t guid(uint32_t n)
{
    guid_t g;
    g.Data1 = n;
    return g;
}

TEST(CategoryRegistry, ReplaceRemoveClear)
{
    category_registry registry;
    EXPECT_EQ(nullptr, registry.find(guid(1)));
    registry.replace(guid(1), record(1));
    registry.replace(guid(2), record(2));
    category_registry::record_ptr held = registry.find(guid(1));
    registry.replace(guid(1), record(3));
    EXPECT_EQ(1, held->priority);  // a user keeps what it took
    EXPECT_EQ(3, registry.find(guid(1))->priority);
    registry.remove(guid(1));
    registry.remove(guid(9));
    EXPECT_EQ(nullptr, registry.find(guid(1)));
    EXPECT_EQ(2, registry.find(guid(2))->priority);
    registry.clear();
    EXPECT_EQ(nullptr, registry.find(guid(2)));
}

TEST(CategoryRegistry, ReadersNeverFindAReplacedGuidMissing)
{
    category_registry registry;
    registry.replace(guid(7), record(0));
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop)
                if (!registry.find(guid(7)))
                    ++missing;
        });
    for (int i = 0; i < 20000; ++i)
        registry.replace(guid(7), record(i));
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(0, missing);
}

}  // namespace
}  // namespace wordform
