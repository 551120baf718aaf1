#pragma once

#include <QProcess>

#include <memory>

struct ProcessStopper {
    void operator()(QProcess* process) const {
        process->kill();
        process->waitForFinished();
        delete process;
    }
};
// A helper program that the test started: killed and reaped when the test lets go of it.
using OwnedProcess = std::unique_ptr<QProcess, ProcessStopper>;
