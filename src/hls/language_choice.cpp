/*
 * Picks a group's audio and subtitle renditions by language, then by the playlist's own flags.
 * Both choosers run firstIn() once per criterion, strongest first, and return at the first hit, so
 * a later rendition that meets a stronger criterion beats an earlier one that meets a weaker.
 * Languages are compared by sameLanguage(), which reduces both sides with primaryLanguage() first.
 */
#include "hls/language_choice.h"

#include <QLocale>

namespace {

// ASCII letters only, so "é" fails. Empty text passes, which is why primaryLanguage() checks the
// length first.
bool onlyLetters(QStringView text) {
    for (QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

// The index counts through the whole list, not within the group; among several matches the
// earliest wins.
template <typename Take>
std::optional<qsizetype> firstIn(const QList<Rendition> &renditions, const QString &group,
                                 Take take) {
    for (qsizetype i = 0; i < renditions.size(); ++i) {
        if (renditions[i].groupId == group && take(renditions[i]))
            return i;
    }
    return std::nullopt;
}

} // namespace

QString primaryLanguage(QStringView localeOrTag) {
    qsizetype end = 0;
    // "de_AT.UTF-8" stops at the "_" with end = 2, leaving "de"; without a separator the whole
    // text is taken.
    while (end < localeOrTag.size() && !QStringView(u"_-.@").contains(localeOrTag[end]))
        ++end;
    const QStringView primary = localeOrTag.first(end);
    if (primary.size() < 2 || primary.size() > 8 || !onlyLetters(primary))
        return {};
    // The portable locale names no language; "C" is caught above as one letter.
    if (primary.compare(u"POSIX", Qt::CaseInsensitive) == 0)
        return {};
    return primary.toString().toLower();
}

bool sameLanguage(QStringView a, QStringView b) {
    const QString first = primaryLanguage(a);
    const QString second = primaryLanguage(b);
    if (first.isEmpty() || second.isEmpty())
        return false;
    if (first == second)
        return true;
    // Codes of different length meet here: "de" and "deu" both give German. Unknown codes all give
    // AnyLanguage, so without the check two different unknown ones would match.
    const QLocale::Language one = QLocale::codeToLanguage(first);
    return one != QLocale::AnyLanguage && one == QLocale::codeToLanguage(second);
}

std::optional<RenditionPick> chooseAudioRendition(const QList<Rendition> &renditions,
                                                  const QString &group, const QString &language) {
    using Why = RenditionPick::Why;
    // An empty `language` matches nothing here, so the choice falls through to the flags.
    if (const auto i = firstIn(renditions, group, [&](const Rendition &r) {
            return sameLanguage(r.language, language);
        }))
        return RenditionPick{*i, Why::Language};
    if (const auto i = firstIn(renditions, group, [](const Rendition &r) { return r.isDefault; }))
        return RenditionPick{*i, Why::Default};
    if (const auto i = firstIn(renditions, group, [](const Rendition &r) { return r.autoselect; }))
        return RenditionPick{*i, Why::Autoselect};
    if (const auto i = firstIn(renditions, group, [](const Rendition &) { return true; }))
        return RenditionPick{*i, Why::First};
    return std::nullopt;
}

std::optional<RenditionPick> chooseSubtitles(const QList<Rendition> &renditions,
                                             const QString &group, const QString &language) {
    using Why = RenditionPick::Why;
    const auto usable = [](const Rendition &r) { return !r.forced && !r.uri.isEmpty(); };
    if (const auto i = firstIn(renditions, group, [&](const Rendition &r) {
            return usable(r) && sameLanguage(r.language, language);
        }))
        return RenditionPick{*i, Why::Language};
    if (const auto i = firstIn(renditions, group,
                               [&](const Rendition &r) { return usable(r) && r.isDefault; }))
        return RenditionPick{*i, Why::Default};
    return std::nullopt;
}
