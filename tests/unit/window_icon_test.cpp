// _NET_WM_ICON's list of icons as another client may write it: several
// sizes, sizes that lie, a list cut short.

#include "platform/x11/window_icon.h"

#include <gtest/gtest.h>
#include <vector>

namespace vantorel::x11 {
namespace {

// An icon of `w` by `h` pixels, all `pixel`.
void add(std::vector<uint32_t>& list, uint32_t w, uint32_t h, uint32_t pixel) {
    list.push_back(w);
    list.push_back(h);
    // Widening `w` before the multiplication keeps the product from wrapping in 32 bits.
    list.insert(list.end(), std::size_t{w} * h, pixel);
}

TEST(WindowIcon, TheNearestWholeIconIsTakenAndLiesEndTheList) {
    // The sizes are deliberately out of order, and the low digits of each pixel name the icon it
    // belongs to, so a wrong choice or a wrong offset shows in the result.
    std::vector<uint32_t> three;
    add(three, 16, 16, 0xff000016);
    add(three, 48, 48, 0xff000048);
    add(three, 32, 32, 0xff000032);
    std::vector<uint32_t> wide;
    add(wide, 24, 12, 0xff000024);
    std::vector<uint32_t> cut = three;
    cut.resize(2 + 256 + 2 + 100); // the 48 ends early
    // Claims 4096 times 4096 pixels, about 16.7 million, with three present.
    std::vector<uint32_t> huge{4096, 4096, 1, 2, 3};
    std::vector<uint32_t> afterHuge;
    add(afterHuge, 16, 16, 0xff000016);
    // Multiplied in 32 bits, 0xffffffff by 0xffffffff wraps to 1, which matches the single value 7
    // that follows. A wrapped product would step neatly over it and accept the 32 behind, so the
    // expected answer is the 16 in front.
    afterHuge.insert(afterHuge.end(), {0xffffffff, 0xffffffff, 7});
    add(afterHuge, 32, 32, 0xff000032);
    // A zero width ends the list at once, so the sound 16 by 16 icon after it is not found.
    std::vector<uint32_t> zero{0, 16};
    add(zero, 16, 16, 0xff000016);

    const struct {
        const char* what;
        std::vector<uint32_t> values;
        uint32_t size;
        std::optional<uint32_t> side, pixel;
    } cases[] = {
        {"smallest at least the size", three, 20, 32, 0xff000032},
        {"exactly the size", three, 48, 48, 0xff000048},
        {"else the largest", three, 64, 48, 0xff000048},
        {"small sizes", three, 8, 16, 0xff000016},
        {"not square: its longer side", wide, 16, 24, 0xff000024},
        {"cut short: the whole ones", cut, 64, 16, 0xff000016},
        {"a lying size reads nothing past it", afterHuge, 32, 16, 0xff000016},
        {"too large", huge, 16, std::nullopt, std::nullopt},
        {"zero width", zero, 16, std::nullopt, std::nullopt},
        {"empty", {}, 16, std::nullopt, std::nullopt},
        {"a size alone", {16}, 16, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<IconImage> icon = nearestIcon(c.values, c.size);
        ASSERT_EQ(icon.has_value(), c.side.has_value()) << c.what;
        if (!icon)
            continue;
        EXPECT_EQ(std::max(icon->width, icon->height), *c.side) << c.what;
        // The size has to match before front() and back() are read, which need a non-empty vector.
        ASSERT_EQ(icon->argb.size(), std::size_t{icon->width} * icon->height) << c.what;
        EXPECT_EQ(icon->argb.front(), *c.pixel) << c.what;
        EXPECT_EQ(icon->argb.back(), *c.pixel) << c.what;
    }
}

} // namespace
} // namespace vantorel::x11
