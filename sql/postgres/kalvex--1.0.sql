-- SPDX-License-Identifier: MIT
-- The Kalvex legacy ciphers as SQL functions. STRICT: a NULL argument gives
-- NULL. IMMUTABLE and PARALLEL SAFE: the result depends on the arguments
-- alone, so it can be indexed and computed in parallel workers.
\echo Use "CREATE EXTENSION kalvex" to load this file. \quit

CREATE FUNCTION kalvex_encode(cipher text, data bytea, key bytea) RETURNS bytea
    AS 'MODULE_PATHNAME', 'kalvex_encode'
    LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION kalvex_decode(cipher text, data bytea, key bytea) RETURNS bytea
    AS 'MODULE_PATHNAME', 'kalvex_decode'
    LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

CREATE FUNCTION kalvex_rc4(data bytea, key bytea, pieces integer[]) RETURNS bytea
    AS 'MODULE_PATHNAME', 'kalvex_rc4'
    LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE;

COMMENT ON FUNCTION kalvex_encode(text, bytea, bytea) IS
    'encrypts data with des, idea or aes (ECB over the whole blocks, the trailing partial block unchanged) or rc4 (one call)';
COMMENT ON FUNCTION kalvex_decode(text, bytea, bytea) IS
    'decrypts data made by kalvex_encode or by a host of the legacy library';
COMMENT ON FUNCTION kalvex_rc4(bytea, bytea, integer[]) IS
    'RC4 coding in the given pieces, one CodeRC4 call each (the stream indices restart at every piece)';
