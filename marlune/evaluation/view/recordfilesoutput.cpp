/*
 * Passes the evaluation's output on to the matching append functions of the record files and keeps
 * no state of its own; the channel set decides which of two files takes a raw frame.
 */
#include "recordfilesoutput.h"

#include "records/recordfiles.h"

void RecordFilesOutput::rawFrame(int channelSet, const uchar *bytes, int count)
{
    if (channelSet <= 23)
        appendRawFrame(channelSet, bytes, count);
    else
        appendDeltaFrame(channelSet, bytes, count);
}

void RecordFilesOutput::logLine(const QString &line)
{
    appendLogLine(line);
}

void RecordFilesOutput::ngLine(const QString &line)
{
    appendNgLine(line);
}

void RecordFilesOutput::values(int channelSet, const quint32 *values, int n)
{
    appendValues(channelSet, values, n);
}

void RecordFilesOutput::recordVerdict(bool pass)
{
    appendVerdict(pass);
}
