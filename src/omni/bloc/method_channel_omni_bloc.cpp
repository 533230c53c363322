/*
 * Takes the path of a file handed over from outside, reads it off the user-interface thread and
 * announces the outcome to the current OmniBloc as an event. The timer started by setBloc calls
 * onWaitAndCheckDocument, which empties the shared path and starts takeFile; that either reports a
 * refusal or passes the name and then the bytes to handleMethod, which adds the document. The
 * generation number ties a timer to the start that created it, so a stale one does nothing.
 */
#include "omni/bloc/method_channel_omni_bloc.h"

#include "core/client_environment.h"
#include "core/logger.h"
#include "core/trace_event.h"
#include "core/worker.h"
#include "documents/documents_stack.h"
#include "documents/intake_check.h"
#include "omni/bloc/omni_bloc.h"
#include "omni/bloc/omni_events.h"

#include <QFileInfo>

#include <memory>

namespace {

const Logger& logger() {
    static const Logger l = Logger::padded(QStringLiteral("OmniBlocMC"));
    return l;
}

std::unique_ptr<MethodChannelOmniBloc>& holder() {
    static std::unique_ptr<MethodChannelOmniBloc> channel;
    return channel;
}

struct ReadResult {
    bool found = false;
    IntakeCheck::Read read;
};

// Off the user-interface thread: a path where nothing is, or that went, is dropped without a word;
// what is there but cannot be shown (a folder, no permission, a broken PDF) is refused.
ReadResult readHandedFile(const QString& path) {
    ReadResult result;
    if (!QFileInfo::exists(path))
        return result;
    result.found = true;
    result.read = IntakeCheck::read(path);
    return result;
}

}  // namespace

MethodChannelOmniBloc& MethodChannelOmniBloc::instance() {
    auto& channel = holder();
    if (!channel)
        channel.reset(new MethodChannelOmniBloc());
    return *channel;
}

// The new channel's number continues from the old one, because an old timer callback looks up
// instance() afresh and would otherwise match it. A poll started as 1 becomes 2 on dispose and the
// new channel has 3, so the captured 1 fits neither.
void MethodChannelOmniBloc::resetInstance() {
    quint64 generation = 0;
    if (auto& old = holder()) {
        old->dispose();
        generation = old->generation_;
    }
    holder().reset(new MethodChannelOmniBloc());
    holder()->generation_ = generation + 1;
}

void MethodChannelOmniBloc::setBloc(OmniBloc* bloc) {
    omniBloc_ = bloc;
    pollActive = true;
    // With a poll already running, only the receiver changes. The callback captures the number and
    // not this, so it never touches a replaced channel.
    if (pollTask_ == 0) {
        const quint64 generation = ++generation_;
        pollTask_ = Scheduler::instance().repeat(500, [generation] {
            MethodChannelOmniBloc& channel = instance();
            if (channel.generation_ == generation)
                channel.onWaitAndCheckDocument();
        });
    }
}

void MethodChannelOmniBloc::dispose() {
    pollActive = false;
    ++generation_;
    Scheduler::instance().cancel(pollTask_);
    // Zero lets a later setBloc start a fresh poll; the receiver itself is kept.
    pollTask_ = 0;
}

void MethodChannelOmniBloc::onWaitAndCheckDocument() {
    if (!pollActive)
        return;
    // A reference to the shared slot, so clearing it below empties the slot itself. That happens
    // before the read starts, or the next turn could take the same file again while it is still
    // being read.
    QString& path = Globals::instance().openWithPath;
    if (path.isEmpty())
        return;  // the idle poll writes nothing
    const QString taken = path;
    path.clear();
    openWithLoading = true;
    runDetached(takeFile(taken), logger());
}

// The path is taken by value because the coroutine runs detached and outlives the caller's string.
QCoro::Task<> MethodChannelOmniBloc::takeFile(QString path) {
    TraceEvent trace(QStringLiteral("OPEN.WITH.WHILE: "));
    trace.append(QStringLiteral("|") + path + QStringLiteral("|"));
    const ReadResult handed = co_await Worker::run(readHandedFile, path);
    if (!handed.found) {
        openWithLoading = false;
        co_return;
    }
    trace.append(QStringLiteral("|LOADING ") + path);
    if (handed.read.refusal) {
        const RefusedFile refused{FileExtention::name(path), *handed.read.refusal};
        trace.exception(QStringLiteral("refused: ") + refused.reasonKey);
        openWithLoading = false;
        trace.traceCall(logger());
        if (omniBloc_)
            omniBloc_->add(std::make_shared<const OnFilesRefusedEvent>(std::vector<RefusedFile>{refused}));
        co_return;
    }
    handedFileBytes = handed.read.bytes;
    handedFilePath = path;
    trace.append(QStringLiteral("|INVOKE.METHODCHANNEL"));
    // The name must arrive before the bytes, since setFileLoaded adds the document under
    // handedFileName. A QCoro task starts at once and handleMethod waits for nothing, so the first
    // call is finished when the second begins.
    runDetached(handleMethod(QStringLiteral("setFileName"), path), logger());
    runDetached(handleMethod(QStringLiteral("setFileLoaded"), handed.read.bytes), logger());
    trace.traceCall(logger());
}

QCoro::Task<> MethodChannelOmniBloc::handleMethod(QString method, QVariant argument) {
    TraceEvent trace(QStringLiteral("OPEN.WITH.METHOD.CHANNEL: ") + method + QStringLiteral(" "));
    if (method == QStringLiteral("setFileName")) {
        handedFileName = argument.toString();
        trace.append(QStringLiteral("|") + handedFileName);
    } else if (method == QStringLiteral("setFileLoaded")) {
        trace.append(QStringLiteral("|") + handedFileName);
        try {
            DocumentsStack& stack = DocumentsStack::instance();
            const auto document = stack.addNativeFile(handedFileName, argument.toByteArray());
            trace.append(QStringLiteral("|LOADED ") +
                         QString::number(document && document->content ? document->content->size() : 0));
            if (document) {
                // The loading shows it, and the next signature goes to it, as to an uploaded one.
                stack.lastAddedCount = 1;
                stack.firstDocSigned(QString());
            }
            // Sent even when addNativeFile returned no document; only the count and the signature
            // target above depend on one.
            if (omniBloc_)
                omniBloc_->add(sharedEvent<OnUploadNativeEvent>());
            openWithLoading = false;
        } catch (...) {
            // The loading flag is dropped before the failure travels on to the caller.
            openWithLoading = false;
            throw;
        }
    }
    trace.traceCall(logger());
    co_return;
}
