#include "paste/command_words.h"

#include "text/blanks.h"

#include <utility>

namespace {

using Fault = CommandWords::Fault;
using CodePoints = QList<uint>;

constexpr uint noChar = 0xFFFFFFFF; // past the text's end; no code point has this value

void appendUtf8(QByteArray &out, uint c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD; // an escape that names no character
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A word is open once anything of it was read, even quotes that add nothing: '' is an empty word.
class Words {
public:
    void add(uint c) {
        appendUtf8(m_word, c);
        m_open = true;
    }
    void addByte(uint byte) {
        m_word += char(byte & 0xFF);
        m_open = true;
    }
    void open() { m_open = true; }
    void end() {
        if (m_open)
            m_words.append(m_word);
        m_word.clear();
        m_open = false;
    }
    CommandWords finished() {
        end();
        return {std::move(m_words), Fault::None};
    }

private:
    QList<QByteArray> m_words;
    QByteArray m_word;
    bool m_open = false;
};

struct Cursor {
    const CodePoints &text;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    uint peek(qsizetype ahead = 0) const {
        return pos + ahead < text.size() ? text.at(pos + ahead) : noChar;
    }
    // The length of the line end ("\n" or "\r\n") at pos + ahead, 0 when there is none.
    qsizetype lineEnd(qsizetype ahead = 0) const {
        if (peek(ahead) == '\n')
            return 1;
        return peek(ahead) == '\r' && peek(ahead + 1) == '\n' ? 2 : 0;
    }
};

uint hexValue(uint c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 16;
}

// Up to `most` digits of the base; `read` says how many there were.
uint readDigits(Cursor &in, int most, uint base, int *read) {
    uint value = 0;
    *read = 0;
    while (*read < most && hexValue(in.peek()) < base) {
        value = value * base + hexValue(in.peek());
        ++in.pos;
        ++*read;
    }
    return value;
}

// Bash's $'…' escapes, the cursor just after the backslash. An escape bash does not know stays
// as written, backslash included.
void readAnsiEscape(Cursor &in, Words &words) {
    const uint c = in.peek();
    ++in.pos;
    int read = 0;
    switch (c) {
    case 'n':
        return words.add('\n');
    case 't':
        return words.add('\t');
    case 'r':
        return words.add('\r');
    case 'a':
        return words.add(0x07);
    case 'b':
        return words.add(0x08);
    case 'e':
    case 'E':
        return words.add(0x1B);
    case 'f':
        return words.add(0x0C);
    case 'v':
        return words.add(0x0B);
    case '\\':
    case '\'':
    case '"':
    case '?':
        return words.add(c);
    case 'c':
        if (in.atEnd())
            break;
        ++in.pos;
        return words.addByte(in.peek(-1) & 0x1F);
    case 'x':
    case 'u':
    case 'U': {
        const uint value = readDigits(in, c == 'x' ? 2 : c == 'u' ? 4 : 8, 16, &read);
        if (read == 0)
            break;
        return c == 'x' ? words.addByte(value) : words.add(value);
    }
    default:
        if (c >= '0' && c <= '7') {
            --in.pos;
            return words.addByte(readDigits(in, 3, 8, &read));
        }
    }
    words.add('\\');
    if (c != noChar)
        words.add(c);
}

// After the opening quote; false when the text ends first.
bool readSingleQuoted(Cursor &in, Words &words) {
    words.open();
    for (; !in.atEnd(); ++in.pos) {
        if (in.peek() == '\'') {
            ++in.pos;
            return true;
        }
        words.add(in.peek());
    }
    return false;
}

bool readAnsiQuoted(Cursor &in, Words &words) {
    words.open();
    while (!in.atEnd()) {
        const uint c = in.peek();
        ++in.pos;
        if (c == '\'')
            return true;
        if (c != '\\')
            words.add(c);
        else if (!in.atEnd())
            readAnsiEscape(in, words);
    }
    return false;
}

bool readDoubleQuoted(Cursor &in, Words &words) {
    words.open();
    while (!in.atEnd()) {
        const uint c = in.peek();
        if (c == '"') {
            ++in.pos;
            return true;
        }
        const uint next = in.peek(1);
        if (c == '\\' && in.lineEnd(1) > 0) {
            in.pos += 1 + in.lineEnd(1);
        } else if (c == '\\' && (next == '"' || next == '\\' || next == '$' || next == '`')) {
            words.add(next);
            in.pos += 2;
        } else {
            words.add(c);
            ++in.pos;
        }
    }
    return false;
}

// Outside quotes; the cursor on the backslash.
void readEscaped(Cursor &in, Words &words) {
    if (const qsizetype lineEnd = in.lineEnd(1)) {
        in.pos += 1 + lineEnd; // a continuation: the next line goes on the same command
    } else if (in.pos + 1 < in.text.size()) {
        words.add(in.peek(1));
        in.pos += 2;
    } else {
        ++in.pos;
    }
}

bool isPosixOperator(uint c) {
    return c == ';' || c == '|' || c == '&' || c == '<' || c == '>' || c == '(' || c == ')' ||
           c == '`';
}

// cmd.exe's own reading, before the program sees its command line. Line ends outside quotes are
// taken as blanks: a copy split over lines without carets is still one request.
CodePoints afterCmdCarets(const CodePoints &text, Fault *fault) {
    CodePoints out;
    Cursor in{text};
    bool quoted = false;
    while (!in.atEnd()) {
        const uint c = in.peek();
        if (quoted) {
            if (c == '\n' || c == '\r') {
                *fault = Fault::OpenQuote; // cmd.exe ends the command at the line's end
                return {};
            }
            quoted = c != '"';
            out.append(c);
            ++in.pos;
        } else if (c == '^') {
            if (const qsizetype lineEnd = in.lineEnd(1)) {
                // ^ and a line end join the lines; a second line end right after is a line
                // break inside the word.
                in.pos += 1 + lineEnd;
                if (const qsizetype second = in.lineEnd()) {
                    out.append('\n');
                    in.pos += second;
                }
            } else {
                if (in.pos + 1 < text.size())
                    out.append(in.peek(1));
                in.pos += 2;
            }
        } else if (c == '&' || c == '|' || c == '<' || c == '>') {
            *fault = Fault::ShellOperator;
            return {};
        } else {
            quoted = c == '"';
            out.append(c == '\n' || c == '\r' ? uint(' ') : c);
            ++in.pos;
        }
    }
    if (quoted)
        *fault = Fault::OpenQuote;
    return out;
}

// The Microsoft C runtime's rules for splitting a command line into argv.
CommandWords crtWords(const CodePoints &line) {
    Words words;
    Cursor in{line};
    bool quoted = false;
    while (!in.atEnd()) {
        const uint c = in.peek();
        if (c == '\\') {
            qsizetype count = 0;
            while (in.peek(count) == '\\')
                ++count;
            const bool beforeQuote = in.peek(count) == '"';
            for (qsizetype i = 0; i < (beforeQuote ? count / 2 : count); ++i)
                words.add('\\');
            in.pos += count;
            if (beforeQuote && count % 2 == 1) {
                words.add('"');
                ++in.pos;
            }
        } else if (c == '"') {
            if (quoted && in.peek(1) == '"') {
                words.add('"');
                in.pos += 2;
            } else {
                quoted = !quoted;
                words.open();
                ++in.pos;
            }
        } else if (isBlank(c) && !quoted) {
            words.end();
            ++in.pos;
        } else {
            words.add(c);
            ++in.pos;
        }
    }
    if (quoted)
        return {{}, Fault::OpenQuote};
    return words.finished();
}

} // namespace

CommandWords posixCommandWords(QStringView text) {
    const CodePoints points = text.toUcs4();
    Cursor in{points};
    Words words;
    while (!in.atEnd()) {
        const uint c = in.peek();
        bool closed = true;
        if (isAsciiSpace(c)) {
            words.end();
            ++in.pos;
        } else if (c == '\\') {
            readEscaped(in, words);
        } else if (c == '\'') {
            ++in.pos;
            closed = readSingleQuoted(in, words);
        } else if (c == '$' && in.peek(1) == '\'') {
            in.pos += 2;
            closed = readAnsiQuoted(in, words);
        } else if (c == '"') {
            ++in.pos;
            closed = readDoubleQuoted(in, words);
        } else if (isPosixOperator(c)) {
            return {{}, Fault::ShellOperator};
        } else {
            words.add(c);
            ++in.pos;
        }
        if (!closed)
            return {{}, Fault::OpenQuote};
    }
    return words.finished();
}

CommandWords cmdCommandWords(QStringView text) {
    Fault fault = Fault::None;
    const CodePoints line = afterCmdCarets(text.toUcs4(), &fault);
    if (fault != Fault::None)
        return {{}, fault};
    return crtWords(line);
}
