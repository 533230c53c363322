#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include "core/clock.h"

#include "omni/bloc/omni_bloc.h"

// Set while a handed-over file is being read and added.
inline bool openWithLoading = false;

// Where files from outside reach the workspace: the host's "setFileName" / "setFileLoaded" calls
// on "it.norvant.quvo/finder" (no host sends them on this platform; tests do), and the path the
// core leaves in openWithPath (the command line, a second start), taken by a poll every 500 ms
// from the first workspace machine until logout. The newest machine is told with
// OnUploadNativeEvent.
class MethodChannelOmniBloc {
public:
    static MethodChannelOmniBloc& instance();
    // Tests: stops the poll and forgets everything.
    static void resetInstance();

    // Makes bloc the receiver and makes sure the poll runs.
    void setBloc(OmniBloc* bloc);
    // Stops the poll (logout).
    void dispose();
    bool pollRunning() const { return pollTask_ != 0; }
    OmniBloc* bloc() const { return omniBloc_; }

    // A call from the host: "setFileName" with a path or "file://" address, then
    // "setFileLoaded" with the file's bytes. Failures of the adding reach the caller.
    QCoro::Task<> handleMethod(QString method, QVariant argument);

    QString handedFileName;
    QByteArray handedFileBytes;
    QString handedFilePath;
    bool pollActive = true;

private:
    MethodChannelOmniBloc() = default;
    // One turn of the poll.
    void onWaitAndCheckDocument();
    QCoro::Task<> takeFile(QString path);

    QPointer<OmniBloc> omniBloc_;
    Scheduler::TaskId pollTask_ = 0;
    // A poll started before a dispose or a reset (perhaps on another scheduler) finds a newer
    // generation and does nothing.
    quint64 generation_ = 0;
};
