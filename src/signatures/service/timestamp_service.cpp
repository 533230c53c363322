/*
 * Gets a timestamp token for a document and packs a document with its token into a ZIP held in
 * memory. The request hashes the content in a worker, sends only the digest and turns failures
 * into QLCException. The packing shares no state with it: it builds the archive in a libzip buffer
 * source, closes it, then reads the finished bytes back from that same source.
 */
#include "signatures/service/timestamp_service.h"

#include "core/clock.h"
#include "core/models/multidoc_document.h"
#include "core/models/signer.h"
#include "core/trace_event.h"
#include "core/worker.h"
#include "signatures/cms/hash_algorithm.h"
#include "signatures/service/byte_view.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace {

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::runtime_error zipFailure(const char* what, zip_error_t* error) {
    return std::runtime_error(std::string(what) + ": " + zip_error_strerror(error));
}

void addEntry(zip_t* archive, const QString& name, const QByteArray& data, time_t mtime) {
    // libzip reads the buffer at zip_close, while data is still alive.
    zip_source_t* source =
        zip_source_buffer(archive, data.isEmpty() ? "" : data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
    if (!source)
        throw zipFailure("cannot add a ZIP entry", zip_get_error(archive));
    const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // zip_file_add takes over the source only when it succeeds; after a failure it is still
        // ours to free.
        zip_source_free(source);
        throw zipFailure("cannot add a ZIP entry", zip_get_error(archive));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // The upper 16 bits of the attributes hold the Unix mode: octal 0100644 is 0x81A4, a regular
    // file with rw-r--r--, giving 0x81A40000.
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0) != 0 || zip_file_set_mtime(archive, i, mtime, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, (0100644u) << 16) != 0)
        throw zipFailure("cannot set the ZIP entry's attributes", zip_get_error(archive));
}

}  // namespace

TimestampService::TimestampService(ServiceCalls::SignTimestamp signTimestamp)
    : logger_(Logger::padded(QStringLiteral("TimestampService"), 16)), signTimestamp_(std::move(signTimestamp)) {}

QCoro::Task<QByteArray> TimestampService::requestTimestampToken(std::shared_ptr<MultidocDocument> document) {
    // Copies: the work in a worker suspends the call, and a caller may let the service go meanwhile.
    const auto signTimestamp = signTimestamp_;
    const Logger logger = logger_;
    TraceEvent trace(QStringLiteral("SIGN.TIMESTAMP "));
    try {
        if (!document || !document->content)
            throw std::runtime_error("the document has no content to timestamp");
        trace.append(QStringLiteral("|IN:%1").arg(document->content->size()));
        // Runs in the worker and captures nothing, so it depends on neither the service nor the
        // document. The 32 digest bytes become 44 base64 characters.
        const auto hash = [](QByteArray content) {
            return QString::fromLatin1(
                toByteArray(cms::digestOf(cms::HashAlgorithm::sha256, byteSpan(content))).toBase64());
        };
        const QString digest = co_await Worker::run(hash, *document->content);
        QByteArray token = co_await signTimestamp(Signer::instance().auth, digest);
        trace.append(QStringLiteral("|OUT:%1").arg(token.size()));
        trace.traceCall(logger);
        co_return token;
    } catch (...) {
        // Logs the trace itself, so the success path and this one each log it once.
        ServiceCalls::rethrowAsQlc(trace, logger, QStringLiteral("C.TS.SIGN"));
    }
}

QByteArray TimestampService::buildDetached(const QString& name, const QByteArray& content, const QByteArray& token) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        throw zipFailure("cannot make a ZIP buffer", &error);
    // ZIP_TRUNCATE starts from an empty archive, whatever the source holds. If opening fails, the
    // source still belongs to the unique_ptr.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive)
        throw zipFailure("cannot open a ZIP buffer", &error);
    // The archive takes a reference on open and drops it at close; ours keeps the bytes readable.
    zip_source_keep(buffer.get());
    // Milliseconds to whole seconds: 1700000000999 becomes 1700000000. Both entries share this one
    // time.
    const time_t now = static_cast<time_t>(Clock::instance().nowMs() / 1000);
    try {
        addEntry(archive, name, content, now);
        addEntry(archive, name + QStringLiteral(".tsr"), token, now);
    } catch (...) {
        // Drops the archive and its reference without writing; the buffer itself goes with the
        // unique_ptr.
        zip_discard(archive);
        throw;
    }
    // A failed zip_close leaves the archive open, so it must still be discarded. The message is
    // copied first, because the error belongs to the archive.
    if (zip_close(archive) != 0) {
        const std::runtime_error failure = zipFailure("cannot write the ZIP", zip_get_error(archive));
        zip_discard(archive);
        throw failure;
    }

    zip_source_t* source = buffer.get();
    if (zip_source_open(source) != 0)
        throw zipFailure("cannot read the ZIP back", zip_source_error(source));
    QByteArray out;
    zip_stat_t stat;
    // The size only spares reallocations; without it the loop still collects every byte.
    if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        out.reserve(static_cast<qsizetype>(stat.size));
    char chunk[64 * 1024];
    zip_int64_t n;
    // A read gives the number of bytes, 0 at the end or a negative value on error. An archive of
    // 150000 bytes can arrive as 65536, 65536 and 18928.
    while ((n = zip_source_read(source, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<qsizetype>(n));
    const bool failed = n < 0;
    zip_source_close(source);
    if (failed)
        throw zipFailure("cannot read the ZIP back", zip_source_error(source));
    return out;
}
