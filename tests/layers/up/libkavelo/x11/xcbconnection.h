/*
 * Declares XcbConnection without a body, enough for pointers and references.
 */
#pragma once
class XcbConnection;
