/* SPDX-License-Identifier: MIT */
/*
 * sqlite_host.c - a host program that loads the extension with
 * sqlite3_load_extension(), as any application linked to SQLite can, and
 * prints the hex of the query given as its second argument (one BLOB).
 *
 *   sqlite_host EXTENSION "SELECT kalvex_encode('des', x'..', x'..')"
 */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char **argv) {
    sqlite3 *db;
    sqlite3_stmt *statement;
    char *error = NULL;
    const unsigned char *bytes;
    int size, k;
    if (argc != 3) {
        fprintf(stderr, "usage: sqlite_host EXTENSION QUERY\n");
        return 2;
    }
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
    /* Only the C call is enabled, not the SQL function load_extension(). */
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, NULL);
    if (sqlite3_load_extension(db, argv[1], NULL, &error) != SQLITE_OK) {
        fprintf(stderr, "load: %s\n", error);
        return 1;
    }
    if (sqlite3_prepare_v2(db, argv[2], -1, &statement, NULL) != SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW) {
        fprintf(stderr, "query: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    bytes = (const unsigned char *)sqlite3_column_blob(statement, 0);
    size = sqlite3_column_bytes(statement, 0);
    for (k = 0; k < size; ++k) printf("%02x", bytes[k]);
    printf("\n");
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return 0;
}
