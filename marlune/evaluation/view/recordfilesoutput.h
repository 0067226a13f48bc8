#pragma once

#include "evaluation/evaluationoutput.h"

// The live test's records: the evaluation's lines go to the log, the NG log, the data file and
// the summary of the process-wide record files. The data file keeps the raw frames of channel
// sets 0 to 23; the DELTA frames of the command-protocol plan go to the DELTA file beside it.
class RecordFilesOutput : public EvaluationOutput
{
public:
    void rawFrame(int channelSet, const uchar *bytes, int count) override;
    void logLine(const QString &line) override;
    void ngLine(const QString &line) override;
    void values(int channelSet, const quint32 *values, int n) override;
    void recordVerdict(bool pass) override;
};
