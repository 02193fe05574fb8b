function growth_kib = tf_error_calls_rss (calls, warmup)
  % Resident memory growth of this Octave process over `calls` calls of
  % trellfit that raise errors, measured after `warmup` such calls (which
  % let Octave's own caches settle).  The calls cycle through errors
  % raised at every depth: the two fixed texts, a check early in the model,
  % the last checks of the evidence, the known states (their shape and a
  % state) and niter (which come after every other input was accepted), and
  % a warning turned into an error after a whole fit (psc.smpl cannot be
  % written, as a directory of that name stands in the current one).
  % Prints and returns the growth in KiB.
  if (nargin < 1)
    calls = 10000;
  end
  if (nargin < 2)
    warmup = 2000;
  end
  calls_of = error_calls ();
  if (! exist ("psc.smpl", "dir"))
    mkdir ("psc.smpl");
  end
  state = warning ("query", "trellfit:dumpFile");
  warning ("error", "trellfit:dumpFile");
  unwind_protect
    % The warm-up is measured the same way, so that whatever the first
    % measurement itself settles happens before the one that counts.
    measure (calls_of, warmup);
    [before, after] = measure (calls_of, calls);
  unwind_protect_cleanup
    warning (state.state, "trellfit:dumpFile");
  end_unwind_protect
  growth_kib = after - before;
  printf ("%d error calls: VmRSS %d KiB before, %d KiB after, growth %d KiB\n", ...
          calls, before, after, growth_kib);
end

function [before, after] = measure (calls_of, count)
  before = resident_kib ();
  run_calls (calls_of, count);
  after = resident_kib ();
end

function run_calls (calls_of, count)
  for k = 1:count
    args = calls_of{mod (k - 1, numel (calls_of)) + 1};
    try
      evalc ("trellfit (args{:});");
    catch
    end
  end
end

function calls = error_calls ()
  [e, ev, hidden] = tf_fixture ();
  bad_symbol = ev;
  bad_symbol{1, end} = 7;
  bad_hidden = hidden;
  bad_hidden(2, end) = 9;
  calls = {
    {e, ev}                                % usage
    {struct("x", 1), ev, 1}                % no field bnet
    {setfield(e, "bnet", rmfield (e.bnet, "T")), ev, 1}
    {e, bad_symbol, 1}                     % the last evidence cell
    {e, ev, 1, bad_hidden}                 % the last known state
    {e, ev, 1, hidden'}                    % the shape of the known states
    {e, ev, "one"}                         % niter, checked last
    {e, ev, 1, hidden}                     % a whole fit, then the dump warning as an error
  };
end

function kib = resident_kib ()
  status = fileread ("/proc/self/status");
  kib = str2double (regexp (status, "VmRSS:\\s*(\\d+)", "tokens", "once"){1});
end
