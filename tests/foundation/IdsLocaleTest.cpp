// Texts made by identifiers, result codes and exceptions must not change with
// the user's locale: a host running under a comma locale produces the same
// texts as under "C".
#include "foundation/ErrorTable.h"
#include "foundation/Id.h"
#include "foundation/VsmException.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <locale>
#include <string>
#include <vector>

namespace {

// Everything locale-sensitive these types print, gathered in one list.
std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    const CId id(0xABCDEF01, 0x12345678, 0x9ABCDEF0, 1234567);
    texts.push_back(id.ToString());
    texts.push_back(id.ToHexString());
    texts.push_back(CVesmarId(1, 2, 3, 4).ToString());
    for (VsmErrorType code : {VsmErrorType{EACCES}, VsmErrorType{ENOENT}, VsmErrorType{5},
                              VsmErrorType{0x3FFFF}, VSM_E_TIMEOUT, VSM_E_BAD_FILE_NAME_CHARACTERS})
        texts.push_back(VsmErrorDescription(code));
    ScopedTestLog log;
    CId parsed;
    parsed.FromString(('{' + std::string(1232, 'x') + '}').c_str());
    CVsmLogicException e(VSM_E_ARGUMENT, CVesmarId(0, 0, 0, 1234567), 123456, "file.cpp", "C::M");
    const std::string logged = log.Text();
    // The lines without their time stamps, which differ from run to run.
    for (const char* marker : {"Invalid Length", "Argument error"}) {
        const size_t at = logged.find(marker);
        texts.push_back(at == std::string::npos ? std::string() : logged.substr(at, 200));
    }
    return texts;
}

class CommaLocale {
public:
    CommaLocale() {
        try {
            m_previous = std::locale::global(std::locale("de_DE.UTF-8"));
            std::setlocale(LC_ALL, "de_DE.UTF-8");
            m_active = true;
        } catch (const std::runtime_error&) {
        }
    }
    ~CommaLocale() {
        if (m_active) {
            std::locale::global(m_previous);
            std::setlocale(LC_ALL, "C");
        }
    }
    bool Active() const { return m_active; }

private:
    std::locale m_previous;
    bool m_active = false;
};

} // namespace

TEST(IdsLocale, TextsUnderACommaLocaleMatchTheCLocale) {
    const std::vector<std::string> plain = Texts();
    CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    const std::vector<std::string> underComma = Texts();
    EXPECT_EQ(underComma, plain);
    EXPECT_EQ(plain[3], "Permission denied");
    EXPECT_NE(plain[9].find("Invalid Length 1234 - "), std::string::npos) << plain[9];
    EXPECT_NE(plain[10].find("On line: 123456 From VesmarObject: "
                             "{00000000-0000-0000-0000-00000012d687} C::M"),
              std::string::npos)
        << plain[10];
}
