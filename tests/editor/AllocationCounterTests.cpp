// The counter that the paint tests rely on to show that a frame allocates nothing: it must see
// every way the painting code could reach the heap, or those tests would pass whatever the code
// did.

#include "AllocationCounter.h"
#include "TestSupport.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace vyx::test
{
namespace
{
    // Kept where the compiler sees them used, so that it cannot leave the allocations out.
    void* volatile lastBlock = nullptr;
    std::unique_ptr<int> lastObject;
    std::vector<float> lastVector;
    juce::String lastText;

    void releaseAll()
    {
        std::free (lastBlock);
        lastBlock = nullptr;
        lastObject.reset();
        std::vector<float>().swap (lastVector);
        lastText = {};
    }
} // namespace

TEST (EditorAllocationCounter, EveryKindOfHeapAllocationRaisesTheCount)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted with this allocator";

    struct Case
    {
        const char* name;
        void (*allocate)();
    };
    const Case cases[] {
        { "malloc", [] { lastBlock = std::malloc (24); } },
        { "calloc", [] { lastBlock = std::calloc (3, 8); } },
        { "realloc", [] { lastBlock = std::realloc (nullptr, 40); } },
        { "operator new", [] { lastObject = std::make_unique<int> (3); } },
        { "std::vector", [] { lastVector.assign (100, 1.0f); } },
        { "juce::String", [] { lastText = juce::String::repeatedString ("text", 50); } },
    };

    for (const auto& c : cases)
    {
        long before = -1, after = -1;
        {
            AllocationCounter counter;
            before = counter.get();
            c.allocate();
            after = counter.get();
        }
        EXPECT_EQ (before, 0) << c.name;
        EXPECT_GE (after, 1) << c.name;
        releaseAll();
    }
}

} // namespace vyx::test
