// The compare database opened from the bytes of its file, as the client opens the synchronised
// SQLite file, and asked what the compare page asks of it: each test's results and metric, and
// the results of the devices it lists.
#include "tools/fuzz/CompareInput.h"
#include "tools/fuzz/FuzzInput.h"

#include <QSqlRecord>

namespace
{

// Every value of the records, read as the page reads them.
void readAll(const QList<QSqlRecord>& records)
{
    for (const QSqlRecord& record : records)
        for (int i = 0; i < record.count(); ++i)
        {
            (void)record.value(i).toString();
            (void)record.value(i).toDouble();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QtUI::CompareDatabase& database = corvane::fuzz::compareDatabase();
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (database.openImage(bytes) && database.hasCompareTables())
    {
        for (const char* test : {"cl_peskar", "cl_zarvex", "cl_tollek"})
            for (const int subresult : {-1, 0, 1})
            {
                readAll(database.getResultsByTest(QString::fromLatin1(test), subresult, QString()));
                readAll(database.getResultsByTest(QString::fromLatin1(test), subresult, QStringLiteral("a")));
                (void)database.getMetric(QString::fromLatin1(test), subresult);
            }
        QSqlQuery devices = database.query(database.statement(QStringLiteral("all_devices")));
        // A few devices are enough to reach every row kind; an image of millions stays quick.
        for (int listed = 0; listed < 16 && devices.next(); ++listed)
            readAll(database.getResultsByDevice(devices.value(QStringLiteral("name")).toString()));
    }
    database.close();
    return 0;
}
