function [result, lines, output] = tf_fit (varargin)
  % trellfit (varargin{:}) with its printed output captured: every line
  % it printed, and the raw text.
  output = evalc ("result = trellfit (varargin{:});");
  lines = strsplit (output, "\n", "CollapseDelimiters", false);
  if (! isempty (lines) && isempty (lines{end}))
    lines(end) = [];
  end
end
