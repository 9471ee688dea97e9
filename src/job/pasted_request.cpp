#include "job/pasted_request.h"

#include "job/command_words.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

PastedRequest refused(const QString &why) {
    PastedRequest request;
    request.pasted = true;
    request.refusal = QStringLiteral("The pasted request was not taken: ") + why;
    return request;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

QStringView withoutLeadingBlanks(QStringView text) {
    qsizetype blanks = 0;
    while (blanks < text.size() && isBlank(text.at(blanks)))
        ++blanks;
    return text.mid(blanks);
}

// `word` and then a blank: "curl" followed by a line end starts a copy, "curl.example/x" does not.
bool startsWithWord(QStringView text, QStringView word) {
    return text.startsWith(word) && text.size() > word.size() && isBlank(text.at(word.size()));
}

bool sameName(const QByteArray &a, const QByteArray &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// RFC 9110 §5.1: a field name is a token.
bool isToken(const QByteArray &name) {
    static const QByteArray punctuation = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               punctuation.contains(c);
    });
}

// What the transfer writes itself or what would change the answer: the message's framing and the
// connection (RFC 9110 §7.6.1, RFC 9113 §8.2.2), ranges and conditionals (a 206 or a 304 in place
// of the whole file), the encodings libcurl decodes, the proxy's own credentials. HTTP/2's
// pseudo-headers are left out where headers are added.
bool isManagedHeader(const QByteArray &name) {
    static const QByteArray managed[] = {
        "Host",
        "Content-Length",
        "Connection",
        "Keep-Alive",
        "Proxy-Connection",
        "Transfer-Encoding",
        "TE",
        "Trailer",
        "Upgrade",
        "Expect",
        "Range",
        "If-Range",
        "If-Modified-Since",
        "If-None-Match",
        "If-Match",
        "If-Unmodified-Since",
        "Accept-Encoding",
        "Proxy-Authorization",
        "HTTP2-Settings",
    };
    return std::any_of(std::begin(managed), std::end(managed),
                       [&](const QByteArray &m) { return sameName(name, m); });
}

QByteArray withoutOuterBlanks(QByteArray value) {
    while (value.startsWith(' ') || value.startsWith('\t'))
        value.remove(0, 1);
    while (value.endsWith(' ') || value.endsWith('\t'))
        value.chop(1);
    return value;
}

// Why a header cannot go out as pasted; empty when it can. Only a token is ever quoted back: a
// value may hold a session's secret.
QString headerFault(const QByteArray &name, const QByteArray &value) {
    if (!isToken(name))
        return QStringLiteral("a header's name is not a valid HTTP field name");
    const QString quoted = u'"' + QString::fromLatin1(name) + u'"';
    if (value.contains('\r') || value.contains('\n'))
        return QStringLiteral("the header %1 holds a line break").arg(quoted);
    if (value.contains('\0'))
        return QStringLiteral("the header %1 holds a NUL character").arg(quoted);
    return {};
}

// The headers in the order they were given. Those an option makes (-A, -e, -u, a fetch call's
// referrer) give way to a header of the same name given whole, as with curl; -b's cookie strings
// are one Cookie header, as curl sends them.
class HeaderList {
public:
    // A pseudo-header (":authority", ":path", ...) is the transfer's own: left out.
    QString addPasted(const QByteArray &name, const QByteArray &value) {
        if (name.startsWith(':'))
            return {};
        return add({name, withoutOuterBlanks(value), Origin::Pasted});
    }

    // The last one of a name counts, in the place of the first.
    QString setMade(const QByteArray &name, const QByteArray &value) {
        for (Entry &entry : m_entries) {
            if (entry.origin == Origin::Made && entry.name == name) {
                const QString fault = headerFault(name, value);
                if (fault.isEmpty())
                    entry.value = withoutOuterBlanks(value);
                return fault;
            }
        }
        return add({name, withoutOuterBlanks(value), Origin::Made});
    }

    QString addCookie(const QByteArray &value) {
        for (Entry &entry : m_entries) {
            if (entry.origin == Origin::CookieOption) {
                const QByteArray joined = entry.value + "; " + withoutOuterBlanks(value);
                const QString fault = headerFault(entry.name, joined);
                if (fault.isEmpty())
                    entry.value = joined;
                return fault;
            }
        }
        return add({"Cookie", withoutOuterBlanks(value), Origin::CookieOption});
    }

    // A header with an empty value is curl's way to leave one out; none is sent.
    QList<PastedRequest::Header> kept() const {
        QList<PastedRequest::Header> kept;
        for (const Entry &entry : m_entries) {
            if (entry.value.isEmpty() || isManagedHeader(entry.name))
                continue;
            if (entry.origin == Origin::Made && givenWhole(entry.name))
                continue;
            kept.append({entry.name, entry.value});
        }
        return kept;
    }

private:
    enum class Origin { Pasted, Made, CookieOption };
    struct Entry {
        QByteArray name;
        QByteArray value;
        Origin origin;
    };

    QString add(const Entry &entry) {
        const QString fault = headerFault(entry.name, entry.value);
        if (fault.isEmpty())
            m_entries.append(entry);
        return fault;
    }

    bool givenWhole(const QByteArray &name) const {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &entry) {
            return entry.origin == Origin::Pasted && sameName(entry.name, name);
        });
    }

    QList<Entry> m_entries;
};

PastedRequest taken(const QString &url, const HeaderList &headers) {
    PastedRequest request;
    request.pasted = true;
    request.url = url;
    request.headers = headers.kept();
    return request;
}

// --- "Copy as cURL" ---

enum class OptionKind {
    // read, each with a value
    Header,
    Cookie,
    UserAgent,
    Referer,
    User,
    Url,
    Method,
    // no value; the request stays what it is
    Harmless,
    // refused
    Body,
    Head,
    TlsOff,
    TlsChange,
};

bool takesValue(OptionKind kind) {
    return kind <= OptionKind::Method;
}

struct CurlOption {
    const char *longName;
    char shortName; // 0: none
    OptionKind kind;
};

// The options a browser's copy holds, and the ones that would make the request another one.
// Anything else is refused by name: guessing whether it takes a value would misread the rest.
constexpr CurlOption curlOptions[] = {
    {"header", 'H', OptionKind::Header},
    {"cookie", 'b', OptionKind::Cookie},
    {"user-agent", 'A', OptionKind::UserAgent},
    {"referer", 'e', OptionKind::Referer},
    {"user", 'u', OptionKind::User},
    {"url", 0, OptionKind::Url},
    {"request", 'X', OptionKind::Method},
    {"compressed", 0, OptionKind::Harmless},
    {"location", 'L', OptionKind::Harmless},
    {"silent", 's', OptionKind::Harmless},
    {"show-error", 'S', OptionKind::Harmless},
    {"include", 'i', OptionKind::Harmless},
    {"verbose", 'v', OptionKind::Harmless},
    {"http1.0", '0', OptionKind::Harmless},
    {"http1.1", 0, OptionKind::Harmless},
    {"http2", 0, OptionKind::Harmless},
    {"http2-prior-knowledge", 0, OptionKind::Harmless},
    {"http3", 0, OptionKind::Harmless},
    {"http3-only", 0, OptionKind::Harmless},
    {"globoff", 'g', OptionKind::Harmless},
    {"fail", 'f', OptionKind::Harmless},
    {"fail-with-body", 0, OptionKind::Harmless},
    {"no-buffer", 'N', OptionKind::Harmless},
    {"path-as-is", 0, OptionKind::Harmless},
    {"progress-bar", '#', OptionKind::Harmless},
    {"no-progress-meter", 0, OptionKind::Harmless},
    {"ipv4", '4', OptionKind::Harmless},
    {"ipv6", '6', OptionKind::Harmless},
    {"data", 'd', OptionKind::Body},
    {"data-raw", 0, OptionKind::Body},
    {"data-binary", 0, OptionKind::Body},
    {"data-urlencode", 0, OptionKind::Body},
    {"data-ascii", 0, OptionKind::Body},
    {"json", 0, OptionKind::Body},
    {"form", 'F', OptionKind::Body},
    {"form-string", 0, OptionKind::Body},
    {"upload-file", 'T', OptionKind::Body},
    {"head", 'I', OptionKind::Head},
    {"insecure", 'k', OptionKind::TlsOff},
    {"proxy-insecure", 0, OptionKind::TlsOff},
    {"doh-insecure", 0, OptionKind::TlsOff},
    {"ssl-no-revoke", 0, OptionKind::TlsOff},
    {"ssl-allow-beast", 0, OptionKind::TlsOff},
    {"cacert", 0, OptionKind::TlsChange},
    {"capath", 0, OptionKind::TlsChange},
    {"ca-native", 0, OptionKind::TlsChange},
    {"crlfile", 0, OptionKind::TlsChange},
    {"pinnedpubkey", 0, OptionKind::TlsChange},
    {"cert", 'E', OptionKind::TlsChange},
    {"cert-type", 0, OptionKind::TlsChange},
    {"key", 0, OptionKind::TlsChange},
    {"key-type", 0, OptionKind::TlsChange},
    {"pass", 0, OptionKind::TlsChange},
    {"proxy-cacert", 0, OptionKind::TlsChange},
    {"proxy-capath", 0, OptionKind::TlsChange},
    {"proxy-cert", 0, OptionKind::TlsChange},
    {"proxy-key", 0, OptionKind::TlsChange},
};

const CurlOption *longOption(const QByteArray &name) {
    for (const CurlOption &option : curlOptions)
        if (name == option.longName)
            return &option;
    return nullptr;
}

const CurlOption *shortOption(char name) {
    for (const CurlOption &option : curlOptions)
        if (option.shortName != 0 && name == option.shortName)
            return &option;
    return nullptr;
}

// An option as a refusal may quote it: its name alone, never what a "=" or a glued value adds.
QString longShown(const QByteArray &word) {
    qsizetype end = 2;
    while (end < word.size() && end < 40 &&
           (std::isalnum(static_cast<unsigned char>(word.at(end))) || word.at(end) == '-' ||
            word.at(end) == '.'))
        ++end;
    return QString::fromLatin1(word.left(end));
}

// Empty for a byte no one could read back.
QString shortShown(char name) {
    if (name > ' ' && name < 0x7F)
        return QStringLiteral("-") + QLatin1Char(name);
    return {};
}

QString unknownOption(const QString &shown) {
    if (shown.isEmpty())
        return QStringLiteral("it holds an option this program does not read");
    return QStringLiteral("%1 is an option this program does not read").arg(shown);
}

class CurlReading {
public:
    // The refusal, or empty when every word was read.
    QString read(const QList<QByteArray> &words) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QByteArray &word = words.at(i);
            QString fault;
            if (!word.startsWith('-'))
                m_urls.append(word);
            else if (word.startsWith("--"))
                fault = readLong(words, i);
            else
                fault = readShortGroup(words, i);
            if (!fault.isEmpty())
                return fault;
        }
        return {};
    }

    PastedRequest result() const {
        if (m_urls.size() > 1)
            return refused(QStringLiteral("it names more than one URL"));
        if (m_urls.isEmpty() || m_urls.first().trimmed().isEmpty())
            return refused(QStringLiteral("it names no URL"));
        return taken(QString::fromUtf8(m_urls.first()), m_headers);
    }

private:
    QString readLong(const QList<QByteArray> &words, qsizetype &i) {
        const QString shown = longShown(words.at(i));
        const CurlOption *option = longOption(words.at(i).mid(2));
        if (!option)
            return unknownOption(shown);
        if (!takesValue(option->kind))
            return apply(option->kind, shown, {});
        if (i + 1 >= words.size())
            return QStringLiteral("%1 lacks its value").arg(shown);
        return apply(option->kind, shown, words.at(++i));
    }

    // "-sSL", "-H'Name: value'", "-XGET": flags together, the last one's value glued or next.
    QString readShortGroup(const QList<QByteArray> &words, qsizetype &i) {
        const QByteArray word = words.at(i);
        if (word.size() == 1)
            return unknownOption(QStringLiteral("-"));
        for (qsizetype j = 1; j < word.size(); ++j) {
            const QString shown = shortShown(word.at(j));
            const CurlOption *option = shortOption(word.at(j));
            if (!option)
                return unknownOption(shown);
            if (!takesValue(option->kind)) {
                if (const QString fault = apply(option->kind, shown, {}); !fault.isEmpty())
                    return fault;
                continue;
            }
            if (j + 1 < word.size())
                return apply(option->kind, shown, word.mid(j + 1));
            if (i + 1 >= words.size())
                return QStringLiteral("%1 lacks its value").arg(shown);
            return apply(option->kind, shown, words.at(++i));
        }
        return {};
    }

    QString apply(OptionKind kind, const QString &shown, const QByteArray &value) {
        switch (kind) {
        case OptionKind::Header:
            return readHeaderLine(shown, value);
        case OptionKind::Cookie:
            // curl reads a value without "=" as the name of a cookie file.
            if (!value.contains('='))
                return QStringLiteral("%1 without \"=\" names a cookie file, and no file is read")
                    .arg(shown);
            return m_headers.addCookie(value);
        case OptionKind::UserAgent:
            return m_headers.setMade("User-Agent", value);
        case OptionKind::Referer:
            // ";auto" asks curl to set the referer on redirects itself: not a part of the value.
            return m_headers.setMade("Referer", value.endsWith(";auto") ? value.chopped(5) : value);
        case OptionKind::User:
            // Without a password curl would ask for one.
            if (!value.contains(':'))
                return QStringLiteral("%1 names no password").arg(shown);
            return m_headers.setMade("Authorization", "Basic " + value.toBase64());
        case OptionKind::Url:
            m_urls.append(value);
            return {};
        case OptionKind::Method:
            if (value.compare("GET", Qt::CaseInsensitive) != 0)
                return QStringLiteral("%1 makes it more than a GET, and only a GET is taken")
                    .arg(shown);
            return {};
        case OptionKind::Harmless:
            return {};
        case OptionKind::Body:
            return QStringLiteral("%1 sends a body, and only a GET is taken").arg(shown);
        case OptionKind::Head:
            return QStringLiteral("%1 asks for the head alone, and only a GET is taken").arg(shown);
        case OptionKind::TlsOff:
            return QStringLiteral("%1 turns off certificate checks, and certificates stay verified")
                .arg(shown);
        case OptionKind::TlsChange:
            return QStringLiteral("%1 changes certificate checks, and certificates stay verified")
                .arg(shown);
        }
        return {};
    }

    // "Name: value". "Name;" (curl's empty header) and a line without a colon send nothing; a
    // pseudo-header's name runs to its second colon.
    QString readHeaderLine(const QString &shown, const QByteArray &line) {
        if (line.startsWith('@'))
            return QStringLiteral("%1 @ reads headers from a file, and no file is read").arg(shown);
        const qsizetype colon = line.indexOf(':', line.startsWith(':') ? 1 : 0);
        if (colon < 0)
            return {};
        return m_headers.addPasted(line.left(colon), line.mid(colon + 1));
    }

    QList<QByteArray> m_urls;
    HeaderList m_headers;
};

PastedRequest readCurl(QStringView copy) {
    const bool exe = startsWithWord(copy, u"curl.exe");
    const QStringView arguments = copy.mid(exe ? 8 : 4);
    const bool cmd = exe || withoutLeadingBlanks(arguments).startsWith(u"^\"");
    const CommandWords words = cmd ? cmdCommandWords(arguments) : posixCommandWords(arguments);
    switch (words.fault) {
    case CommandWords::Fault::OpenQuote:
        return refused(QStringLiteral("a quote is not closed, so it cannot be read"));
    case CommandWords::Fault::ShellOperator:
        return refused(QStringLiteral("it holds ; | & < > ( ) or ` outside quotes, and only one "
                                      "curl command is read"));
    case CommandWords::Fault::None:
        break;
    }
    CurlReading reading;
    if (const QString fault = reading.read(words.words); !fault.isEmpty())
        return refused(fault);
    return reading.result();
}

// --- "Copy as fetch" ---

PastedRequest unreadableFetch() {
    return refused(QStringLiteral("the fetch call cannot be read"));
}

bool isJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipJsonBlanks(const QByteArray &text, qsizetype pos) {
    while (pos < text.size() && isJsonBlank(text.at(pos)))
        ++pos;
    return pos;
}

// Just past the string literal that opens at `pos`; -1 when it does not close.
qsizetype stringEnd(const QByteArray &text, qsizetype pos) {
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i + 1;
    }
    return -1;
}

// Where the value that starts at `pos` ends: the "," or "}" after it, outside nested values.
qsizetype valueEnd(const QByteArray &text, qsizetype pos) {
    int depth = 0;
    for (qsizetype i = pos; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            i = stringEnd(text, i);
            if (i < 0)
                return -1;
            --i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if ((c == ',' || c == '}') && depth == 0) {
            return i;
        }
    }
    return -1;
}

std::optional<QJsonValue> jsonValue(const QByteArray &text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

struct Member {
    QString name;
    QByteArray json;
};

// A JSON object's members in the order written (QJsonObject sorts them). The last of a repeated
// name counts, as in JavaScript.
std::optional<QList<Member>> orderedMembers(const QByteArray &text) {
    QJsonParseError error;
    if (!QJsonDocument::fromJson(text, &error).isObject())
        return std::nullopt;
    QList<Member> members;
    qsizetype pos = skipJsonBlanks(text, text.indexOf('{') + 1);
    while (pos < text.size() && text.at(pos) == '"') {
        const qsizetype nameEnd = stringEnd(text, pos);
        if (nameEnd < 0)
            return std::nullopt;
        const std::optional<QJsonValue> name = jsonValue(text.mid(pos, nameEnd - pos));
        const qsizetype colon = skipJsonBlanks(text, nameEnd);
        if (!name || colon >= text.size() || text.at(colon) != ':')
            return std::nullopt;
        const qsizetype end = valueEnd(text, colon + 1);
        if (end < 0)
            return std::nullopt;
        const Member member{name->toString(), text.mid(colon + 1, end - colon - 1).trimmed()};
        const auto same = std::find_if(members.begin(), members.end(),
                                       [&](const Member &m) { return m.name == member.name; });
        if (same != members.end())
            same->json = member.json;
        else
            members.append(member);
        pos = skipJsonBlanks(text, text.at(end) == ',' ? end + 1 : end);
    }
    return members;
}

std::optional<QJsonValue> memberValue(const QList<Member> &members, const QString &name) {
    for (const Member &member : members)
        if (member.name == name)
            return jsonValue(member.json);
    return QJsonValue(QJsonValue::Undefined);
}

// The options object of a fetch call: the headers, the referrer, and what would make it more
// than a GET.
PastedRequest readFetchOptions(const QString &url, const QByteArray &json) {
    const std::optional<QList<Member>> members = orderedMembers(json);
    if (!members)
        return unreadableFetch();
    const auto method = memberValue(*members, QStringLiteral("method"));
    const auto body = memberValue(*members, QStringLiteral("body"));
    const auto referrer = memberValue(*members, QStringLiteral("referrer"));
    const auto policy = memberValue(*members, QStringLiteral("referrerPolicy"));
    if (!method || !body || !referrer || !policy)
        return unreadableFetch();
    if (!method->isUndefined() &&
        method->toString().compare(QLatin1String("GET"), Qt::CaseInsensitive) != 0)
        return refused(QStringLiteral("its method makes it more than a GET, and only a GET is "
                                      "taken"));
    if (!body->isUndefined() && !body->isNull() &&
        !(body->isString() && body->toString().isEmpty()))
        return refused(QStringLiteral("it sends a body, and only a GET is taken"));

    HeaderList headers;
    for (const Member &member : *members) {
        if (member.name != QLatin1String("headers") || member.json == "null")
            continue;
        const std::optional<QList<Member>> fields = orderedMembers(member.json);
        if (!fields)
            return unreadableFetch();
        for (const Member &field : *fields) {
            const std::optional<QJsonValue> value = jsonValue(field.json);
            if (!value || !value->isString())
                return unreadableFetch();
            const QString fault =
                headers.addPasted(field.name.toUtf8(), value->toString().toUtf8());
            if (!fault.isEmpty())
                return refused(fault);
        }
    }
    // "about:client" is the fetch standard's "the page's own address", which a copy no longer has.
    const QString referrerText = referrer->toString();
    if (!referrerText.isEmpty() && referrerText != QLatin1String("about:client") &&
        policy->toString() != QLatin1String("no-referrer")) {
        if (const QString fault = headers.setMade("Referer", referrerText.toUtf8());
            !fault.isEmpty())
            return refused(fault);
    }
    return taken(url, headers);
}

// `call` is what follows "fetch(": a JSON string, then perhaps an options object, then ")" and
// perhaps ";".
PastedRequest readFetch(QStringView call) {
    const QByteArray text = call.toUtf8();
    const qsizetype urlStart = skipJsonBlanks(text, 0);
    if (urlStart >= text.size() || text.at(urlStart) != '"')
        return unreadableFetch();
    const qsizetype urlEnd = stringEnd(text, urlStart);
    if (urlEnd < 0)
        return unreadableFetch();
    const std::optional<QJsonValue> url = jsonValue(text.mid(urlStart, urlEnd - urlStart));
    if (!url || !url->isString())
        return unreadableFetch();

    QByteArray rest = text.mid(urlEnd).trimmed();
    if (rest.endsWith(';'))
        rest = rest.chopped(1).trimmed();
    if (!rest.endsWith(')'))
        return unreadableFetch();
    rest = rest.chopped(1).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(','))
        return unreadableFetch();
    rest = rest.mid(1).trimmed();
    if (url->toString().trimmed().isEmpty())
        return refused(QStringLiteral("it names no URL"));
    if (rest.isEmpty())
        return taken(url->toString(), HeaderList());
    return readFetchOptions(url->toString(), rest);
}

} // namespace

PastedRequest readPastedRequest(const QString &text) {
    const QStringView start = withoutLeadingBlanks(text);
    if (startsWithWord(start, u"curl") || startsWithWord(start, u"curl.exe"))
        return readCurl(start);
    if (start.startsWith(u"fetch("))
        return readFetch(start.mid(6));
    if (startsWithWord(start, u"await")) {
        const QStringView awaited = withoutLeadingBlanks(start.mid(5));
        if (awaited.startsWith(u"fetch("))
            return readFetch(awaited.mid(6));
    }
    PastedRequest asTyped;
    asTyped.url = text;
    return asTyped;
}

bool isCredentialHeader(const QByteArray &name) {
    return sameName(name, "Cookie") || sameName(name, "Authorization");
}
