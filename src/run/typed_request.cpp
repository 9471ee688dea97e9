/*
 * Turns the text into a URL and its prepared form and, for a pasted request, hands the client the
 * headers in two groups: credentials, tied to the prepared URL as their origin, and the rest.
 */
#include "run/typed_request.h"

#include "http/http_client.h"
#include "log_lines/log_lines.h"
#include "paste/pasted_request.h"
#include "run/run_context.h"
#include "text/shown_text.h"

namespace {

// "accept-language" as "Accept-Language": browsers copy HTTP/2's lower-case names.
QString displayName(const QByteArray &name) {
    // Lower-casing first gives "ACCEPT-language" and "accept-language" the same shown form.
    QString text = QString::fromLatin1(name).toLower();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 0 || text[i - 1] == u'-')
            text[i] = text[i].toUpper();
    }
    return text;
}

} // namespace

RunStep<TypedUrl> takeTypedText(const QString &text, const RunContext &context, bool &pasted) {
    const PastedRequest request = readPastedRequest(text);
    // This return comes before `pasted` is written, so on failure the caller's value stays as it
    // was.
    if (!request.ok()) // the option's name is pasted
        return RunFailure{RunOutcome::Failure::Request, shown(request.refusal, 400)};
    TypedUrl typed{request.url, prepareUrl(request.url)};
    pasted = request.pasted;
    if (!request.pasted)
        return typed;
    RequestHeaders headers;
    headers.credentialOrigin = typed.url.url;
    QStringList names;
    for (const PastedRequest::Header &header : request.headers) {
        (isCredentialHeader(header.first) ? headers.credentials : headers.everywhere)
            .append(header);
        const QString name = displayName(header.first);
        // A repeated header is logged by name once, though each copy was appended above.
        if (!names.contains(name))
            names.append(name);
    }
    context.client.setRequestHeaders(std::move(headers));
    context.log(LogLines::pastedHeaders(names));
    return typed;
}
