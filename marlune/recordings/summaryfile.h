#pragma once

#include <QString>

// The verdict the live run put in the summary (Marlune.txt in the working folder of the data
// file) for the data file's stamp; empty when the summary has none.
QString recordedVerdict(const QString &dataPath);
