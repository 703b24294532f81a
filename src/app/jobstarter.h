#pragma once
// How the main window starts a job without knowing the job window: the job window implements this and is
// handed to the main window at program start.
#include <QString>

#include <functional>

class JobStarter {
public:
    virtual ~JobStarter() = default;
    // Runs the named job with the window modal; returns when the job has ended.
    virtual void showModal(const QString &name) = 0;
    // Runs the named job while the main window stays usable; finished runs once the job has ended, told whether
    // the job's body ran to its end (neither an error nor a cancel ended it).
    virtual void showNonModal(const QString &name, std::function<void(bool completed)> finished) = 0;
    // The window is running a job (shown modal or not).
    virtual bool busy() const = 0;
};
