// The physical-key-code table of the virtual-key path.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/virtual_key.h"

namespace kestova {
namespace {

struct Code {
  std::string code;
  std::optional<std::uint16_t> vk;
};

void PrintTo(const Code& c, std::ostream* os) { *os << '"' << c.code << '"'; }

class CodeToVirtualKey : public testing::TestWithParam<Code> {};

TEST_P(CodeToVirtualKey, LooksUpTheWholeCode) { EXPECT_EQ(code_to_virtual_key(GetParam().code), GetParam().vk); }

INSTANTIATE_TEST_SUITE_P(Named, CodeToVirtualKey,
                         testing::Values(Code{"F1", 0x70}, Code{"F5", 0x74}, Code{"F9", 0x78}, Code{"F10", 0x79},
                                         Code{"F11", 0x7A}, Code{"F12", 0x7B}, Code{"Tab", 0x09}, Code{"Enter", 0x0D},
                                         Code{"Space", 0x20}, Code{"Escape", 0x1B}, Code{"Delete", 0x2E},
                                         Code{"Backspace", 0x08}, Code{"ArrowUp", 0x26}, Code{"ArrowDown", 0x28},
                                         Code{"ArrowLeft", 0x25}, Code{"ArrowRight", 0x27}, Code{"ShiftLeft", 0x10},
                                         Code{"ShiftRight", 0x10}, Code{"ControlLeft", 0x11},
                                         Code{"ControlRight", 0x11}, Code{"AltLeft", 0x12}, Code{"AltRight", 0x12},
                                         Code{"MetaLeft", 0x5B}, Code{"MetaRight", 0x5B}));

INSTANTIATE_TEST_SUITE_P(KeyAndDigit, CodeToVirtualKey,
                         testing::Values(Code{"KeyA", 0x41}, Code{"Keyz", 0x5A}, Code{"Keya", 0x41}, Code{"Key1", 0x31},
                                         Code{"Key-", 0x2D}, Code{"Digit7", 0x37}, Code{"Digit0", 0x30},
                                         Code{"Digitx", 0x78}, Code{"DigitA", 0x41}, Code{"KeyAB", std::nullopt},
                                         Code{"keyA", std::nullopt}, Code{"Key", std::nullopt},
                                         Code{"Digit", std::nullopt}, Code{"Digit12", std::nullopt},
                                         // Two bytes of UTF-8 make the text too long for the rule.
                                         Code{"Key\xc3\xa9", std::nullopt}, Code{"Digit\xc3\xa9", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(None, CodeToVirtualKey,
                         testing::Values(Code{"Home", std::nullopt}, Code{"PageUp", std::nullopt},
                                         Code{"Insert", std::nullopt}, Code{"CapsLock", std::nullopt},
                                         Code{"F13", std::nullopt}, Code{"F0", std::nullopt},
                                         Code{"NumpadEnter", std::nullopt}, Code{"Numpad1", std::nullopt},
                                         Code{"Minus", std::nullopt}, Code{"enter", std::nullopt},
                                         Code{"Enter ", std::nullopt}, Code{"", std::nullopt},
                                         Code{"OSLeft", std::nullopt}));

}  // namespace
}  // namespace kestova
