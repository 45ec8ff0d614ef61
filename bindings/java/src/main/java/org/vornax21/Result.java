package org.vornax21;

/**
 * What one calculation gave: the CalcRecord as the call left it (the request's bytes with the
 * results written in), the VersionBlock, and the return code with its meaning.
 *
 * @param calc the CalcRecord after the call
 * @param version the VersionBlock after the call ({@code versionId()} is the rules' version)
 * @param returnCode the two characters of {@code return_code}, {@code "08"} for example
 * @param meaning the library's words for the return code, or null for a code it does not know
 */
public record Result(CalcRecord calc, VersionBlock version, String returnCode, String meaning) {}
