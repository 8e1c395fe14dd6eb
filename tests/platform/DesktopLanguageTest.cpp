/*
 * Checks how a name is chosen from a desktop entry's translations by the four locale variables. A
 * table runs Localized from an environment to the name it should choose, and two further tests fix
 * the ordered key list that Keys builds from such an environment. The environment is passed in as
 * a value, so the process's own variables are left alone.
 */
#include "platform/DesktopLanguage.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct TLanguageCase {
    const char* Name;
    // In the order TEnvironment is filled below, by position: a swap here would compile and test
    // the wrong variable.
    const char *Language, *LcAll, *LcMessages, *Lang;
    const char* Chosen;
};

// As a desktop entry with Name=Clock, Name[ja], Name[pt_BR] and Name[sr@latin] reads.
const TLanguageCase LanguageCases[] = {
    {"nothing set", "", "", "", "", "Clock"},
    {"Japanese LANG", "", "", "", "ja_JP.UTF-8", "時計"},
    {"English LANG", "", "", "", "en_GB.UTF-8", "Clock"},
    {"the C locale", "", "", "", "C.UTF-8", "Clock"},
    {"LC_MESSAGES before LANG", "", "", "ja_JP.UTF-8", "en_GB.UTF-8", "時計"},
    {"LC_ALL before LC_MESSAGES", "", "en_GB.UTF-8", "ja_JP.UTF-8", "", "Clock"},
    {"LANGUAGE before all", "ja", "en_GB.UTF-8", "", "en_GB.UTF-8", "時計"},
    {"LANGUAGE's first locale that has a name", "de_DE:ja_JP", "", "", "", "時計"},
    {"LANGUAGE's order", "pt_BR:ja", "", "", "", "Relógio"},
    {"the country's own name", "", "", "", "pt_BR.UTF-8", "Relógio"},
    {"another country of no name falls back to the default", "", "", "", "pt_PT.UTF-8", "Clock"},
    {"a modifier kept", "", "", "", "sr_RS.UTF-8@latin", "Sat"},
    {"the language alone", "", "", "", "ja", "時計"},
};

TEST(DesktopLanguage, ChoosesTheNameAsDesktopsDo)
{
    const QMap<QString, QString> Names{{QStringLiteral("ja"), QStringLiteral("時計")},
                                       {QStringLiteral("pt_BR"), QStringLiteral("Relógio")},
                                       {QStringLiteral("sr@latin"), QStringLiteral("Sat")}};
    for (const TLanguageCase& C : LanguageCases) {
        SCOPED_TRACE(C.Name);
        const DesktopLanguage::TEnvironment Environment{QString::fromUtf8(C.Language), QString::fromUtf8(C.LcAll),
                                                        QString::fromUtf8(C.LcMessages), QString::fromUtf8(C.Lang)};
        // The default is passed apart from Names, so a row that expects Clock shows either that no
        // key matched or that an earlier locale settled on it: pt_PT gives the keys pt_PT and pt,
        // and Names holds only pt_BR.
        EXPECT_EQ(DesktopLanguage::Localized(QStringLiteral("Clock"), Names, Environment), QString::fromUtf8(C.Chosen));
    }
}

TEST(DesktopLanguage, KeysGoFromTheWholeLocaleToTheLanguage)
{
    // The encoding is dropped but the modifier behind it is kept. The country without the
    // modifier, sr_RS, comes before the language with it, sr@latin.
    const DesktopLanguage::TEnvironment Environment{{}, {}, {}, QStringLiteral("sr_RS.UTF-8@latin")};
    EXPECT_EQ(DesktopLanguage::Keys(Environment),
              (QStringList{QStringLiteral("sr_RS@latin"), QStringLiteral("sr_RS"), QStringLiteral("sr@latin"), QStringLiteral("sr")}));
}

TEST(DesktopLanguage, ALongListKeepsEachKeyOnceInTheOrderFirstNamed)
{
    // As many distinct locales as fit in one environment variable, each named twice.
    QStringList Locales;
    QStringList Expected;
    for (int Index = 0; Index < 10000; ++Index) {
        const QString Language = QStringLiteral("l%1").arg(Index);
        Locales << Language + QStringLiteral("_XX");
        Expected << Language + QStringLiteral("_XX") << Language;
    }
    const QString Once = Locales.join(QLatin1Char(':'));
    // The second half brings only duplicates, which must neither be added again nor move the keys
    // of the first half. Locale l0_XX gives l0_XX and l0, so 10000 locales leave 20000 keys.
    const DesktopLanguage::TEnvironment Environment{Once + QLatin1Char(':') + Once, {}, {}, {}};
    EXPECT_EQ(DesktopLanguage::Keys(Environment), Expected);
}

} // namespace
