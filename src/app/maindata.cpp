/*
 * Opens the main connection, ensures the schema on it and only then clones it for the stored
 * statements; closing runs in reverse.
 */
#include "app/maindata.h"

#include "app/coreschema.h"
#include "platform/database.h"
#include "platform/paths.h"

namespace appdb {

void openMain(const DatabaseLocation &location, const QString &programVersion)
{
    db::open(location, conn::Main);
    coreschema::ensure(conn::Main, programVersion);
    db::cloneOpen(conn::Main, conn::Statements);
}

void closeMain()
{
    db::close(conn::Statements);
    db::close(conn::Main);
}

} // namespace appdb
