// The one source of the library whose precompiled header (GoogleTest's)
// the test executables reuse; the library itself holds nothing.
