#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

/// The user's language as desktops choose a desktop entry's localised keys (Name[ja]) by it.
namespace DesktopLanguage {

/// The variables that name the user's language for messages.
struct TEnvironment {
    QString Language;   ///< LANGUAGE: locales in order of preference, colon-separated
    QString LcAll;      ///< LC_ALL
    QString LcMessages; ///< LC_MESSAGES
    QString Lang;       ///< LANG

    /// The variables as this process has them.
    static TEnvironment OfProcess();
};

/// The locale keys to look up, most specific first: LANGUAGE's locales when it is set, else
/// the first of LC_ALL, LC_MESSAGES and LANG that is set; each as lang_COUNTRY@MODIFIER,
/// lang_COUNTRY, lang@MODIFIER and lang, without its encoding. "C" and "POSIX" add nothing.
QStringList Keys(const TEnvironment& Environment);

/// The value of the first of Keys found in Localized, else Default.
QString Localized(const QString& Default, const QMap<QString, QString>& Localized, const TEnvironment& Environment);

} // namespace DesktopLanguage
