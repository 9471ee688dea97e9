/*
 * Turns a copied curl command into a PastedRequest, or into a refusal that says why. The text
 * after the program's name is split into words by one of two shell readers, CurlReading walks the
 * words and gathers URLs and headers, and result() checks that exactly one URL came of it.
 * Refusals travel as strings: an empty one means go on, and the first that is not empty ends the
 * reading. result() knows nothing of a refusal, so it is to be called only after read() came back
 * empty.
 */
#include "paste/command_words.h"
#include "paste/pasted_forms.h"

#include <cctype>

// "Copy as cURL": the options a browser's copy holds, read from the words the shell would hand
// curl.
namespace pasted {

namespace {

// What is done with an option, not which one it is: --data and --json are both Body.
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

// Rests on the order of OptionKind: the kinds from Header to Method take a value, the later ones
// do not. A new kind with a value has to stand before Method, or this test has to change with it.
// Body counts as having none, although curl's --data takes one, because the refusal comes before
// that value would matter.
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

// `name` is the word without its two dashes and has to match whole: "--data=x" looks up "data=x"
// and finds nothing. nullptr when no row matches.
const CurlOption *longOption(const QByteArray &name) {
    for (const CurlOption &option : curlOptions)
        if (name == option.longName)
            return &option;
    return nullptr;
}

// The test for 0 keeps a NUL byte in a word from matching the first row that has no letter.
const CurlOption *shortOption(char name) {
    for (const CurlOption &option : curlOptions)
        if (option.shortName != 0 && name == option.shortName)
            return &option;
    return nullptr;
}

// An option as a refusal may quote it: its name alone, never what a "=" or a glued value adds.
QString longShown(const QByteArray &word) {
    // Starts past the two dashes and stops at the first byte that cannot belong to a name, so
    // "--data=x" is shown as "--data"; at most 40 bytes are kept. The cast is needed because
    // std::isalnum is undefined for a negative char, which a byte of a UTF-8 character can be.
    qsizetype end = 2;
    while (end < word.size() && end < 40 &&
           (std::isalnum(static_cast<unsigned char>(word.at(end))) || word.at(end) == '-' ||
            word.at(end) == '.'))
        ++end;
    return QString::fromLatin1(word.left(end));
}

// Empty for a byte no one could read back.
QString shortShown(char name) {
    // Bytes of a character beyond ASCII fail this test either way: below zero where char is
    // signed, above 0x7F where it is not.
    if (name > ' ' && name < 0x7F)
        return QStringLiteral("-") + QLatin1Char(name);
    return {};
}

QString unknownOption(const QString &shown) {
    if (shown.isEmpty())
        return QStringLiteral("it holds an option this program does not read");
    return QStringLiteral("%1 is an option this program does not read").arg(shown);
}

// Gathers what the words give. One object serves one command, as nothing is cleared between reads.
class CurlReading {
public:
    // The refusal, or empty when every word was read.
    QString read(const QList<QByteArray> &words) {
        // The index is handed on by reference: an option that takes the next word as its value
        // moves `i` onto it, and the ++i here steps past. With the words -H, "a: b" and a URL, the
        // option at 0 uses up 1, and the loop goes on at 2.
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
        // Counted before any is looked at: an empty word '' beside a real URL makes two and is
        // refused as such.
        if (m_urls.size() > 1)
            return refused(QStringLiteral("it names more than one URL"));
        if (m_urls.isEmpty() || m_urls.first().trimmed().isEmpty())
            return refused(QStringLiteral("it names no URL"));
        return taken(QString::fromUtf8(m_urls.first()), m_headers);
    }

private:
    // `i` stands on the option and is left on the last word used. A kind without a value does not
    // touch the next word, so in "--compressed x" the x is read as a URL.
    QString readLong(const QList<QByteArray> &words, qsizetype &i) {
        const QString shown = longShown(words.at(i));
        const CurlOption *option = longOption(words.at(i).mid(2));
        if (!option)
            return unknownOption(shown);
        if (!takesValue(option->kind))
            return apply(option->kind, shown, {});
        if (i + 1 >= words.size())
            return QStringLiteral("%1 lacks its value").arg(shown);
        // The next word is the value whatever it looks like, a leading dash included.
        return apply(option->kind, shown, words.at(++i));
    }

    // "-sSL", "-H'Name: value'", "-XGET": flags together, the last one's value glued or next.
    QString readShortGroup(const QList<QByteArray> &words, qsizetype &i) {
        const QByteArray word = words.at(i);
        // A lone dash has no letter to look up, and the loop below would pass over it without a
        // refusal.
        if (word.size() == 1)
            return unknownOption(QStringLiteral("-"));
        for (qsizetype j = 1; j < word.size(); ++j) {
            const QString shown = shortShown(word.at(j));
            const CurlOption *option = shortOption(word.at(j));
            if (!option)
                return unknownOption(shown);
            if (!takesValue(option->kind)) {
                // A refused flag ends the group: in "-sk" the s passes and the k refuses the
                // command.
                if (const QString fault = apply(option->kind, shown, {}); !fault.isEmpty())
                    return fault;
                continue;
            }
            // The rest of the word is the value, not more flags: "-sXGET" is the flag s, then X
            // with "GET". Only when nothing is left does the next word serve.
            if (j + 1 < word.size())
                return apply(option->kind, shown, word.mid(j + 1));
            if (i + 1 >= words.size())
                return QStringLiteral("%1 lacks its value").arg(shown);
            return apply(option->kind, shown, words.at(++i));
        }
        // Reached when the group held flags alone and none was refused.
        return {};
    }

    // Carries out one option and returns its refusal, or an empty string. `shown` serves the
    // messages alone, and `value` is empty for the kinds that take none.
    QString apply(OptionKind kind, const QString &shown, const QByteArray &value) {
        switch (kind) {
        case OptionKind::Header:
            return readHeaderLine(shown, value);
        case OptionKind::Cookie:
            // curl reads a value without "=" as the name of a cookie file.
            if (!value.contains('='))
                return QStringLiteral("%1 without \"=\" names a cookie file, and no file is read")
                    .arg(shown);
            // The header list's own answer becomes the refusal, here and in the other cases that
            // return it.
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
            // Name and password are encoded as one text: "user:pass" becomes "Basic dXNlcjpwYXNz".
            // A colon with nothing after it passes too, as an empty password.
            return m_headers.setMade("Authorization", "Basic " + value.toBase64());
        case OptionKind::Url:
            // The same list as for bare words, so --url next to a bare URL counts as two.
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
        // Every kind has returned by now. The switch has no default, so a compiler can warn when a
        // new kind lacks its case.
        return {};
    }

    // "Name: value". "Name;" (curl's empty header) and a line without a colon send nothing; a
    // pseudo-header's name runs to its second colon.
    QString readHeaderLine(const QString &shown, const QByteArray &line) {
        if (line.startsWith('@'))
            return QStringLiteral("%1 @ reads headers from a file, and no file is read").arg(shown);
        // The search skips a leading colon: ":authority: a.example" splits at index 10 into
        // ":authority" and " a.example". The blank goes along to addPasted().
        const qsizetype colon = line.indexOf(':', line.startsWith(':') ? 1 : 0);
        if (colon < 0)
            return {};
        return m_headers.addPasted(line.left(colon), line.mid(colon + 1));
    }

    QList<QByteArray> m_urls;
    HeaderList m_headers;
};

} // namespace

PastedRequest readCurl(QStringView copy) {
    const bool exe = startsWithWord(copy, u"curl.exe");
    // 8 and 4 are the lengths of "curl.exe" and "curl". The name is cut off, or it would be read
    // as a URL.
    const QStringView arguments = copy.mid(exe ? 8 : 4);
    // The choice has to come before the split: to the POSIX reader ^ is a plain character and
    // would stay in the words.
    const bool cmd = exe || withoutLeadingBlanks(arguments).startsWith(u"^\"");
    const CommandWords words = cmd ? cmdCommandWords(arguments) : posixCommandWords(arguments);
    // Looked at before the words, which are empty on a fault and would lead to the wrong reason,
    // that no URL is named.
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

} // namespace pasted
