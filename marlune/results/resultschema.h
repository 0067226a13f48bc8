#pragma once

#include <QStringList>

// The results database's tables and indexes, in statements SQLite and PostgreSQL both take
// (only the byte type differs), and the statements that bring an older schema forward.

// Creates the schema of the current version.
QStringList resultSchema(bool postgres);
// Brings a schema of `fromVersion` to the current version.
QStringList resultSchemaMigration(int fromVersion, bool postgres);
