% Calls that raise errors leave nothing behind: after a warm-up, forty
% thousand of them (errors at every depth, and a whole fit ending in an
% error) grow the process's resident memory by less than 1 MiB.  A leak of
% one small block per call shows: one of about 80 bytes a call (what
% Octave's mxGetN costs on an input it has to convert) is 3 MiB here.
growth = tf_error_calls_rss (40000, 4000);
assert (growth < 1024, "resident memory grew by %d KiB", growth);
