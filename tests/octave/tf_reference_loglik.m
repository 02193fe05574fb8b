function ll = tf_reference_loglik (bnet, ev, hidden)
  % The log-likelihood the first progress line must show, written out from
  % its definition: observation likelihoods (1e-6 for a missing value, a
  % given state clamps its chain), then the forward pass over the stacked
  % states with every chain's block normalised by its own total.
  N = bnet.nchains;
  n = bnet.n_states(1:N);
  L = columns (ev);
  offset = [0 cumsum(n)];
  S = offset(end);
  chain = @(j) offset(j)+1 : offset(j+1);
  influence = zeros (S);
  for i = 1:N
    for j = 1:N
      influence(chain(i), chain(j)) = bnet.T(i, j) * bnet.A{i, j};
    end
  end
  lik = zeros (S, L);
  for j = 1:N
    rows = chain (j);
    for t = 1:L
      x = ev{j, t};
      if (bnet.o_type(j) == "d")
        if (isnan (x(1)))
          lik(rows, t) = 1e-6;
        else
          lik(rows, t) = bnet.B{j}(:, fix (x(1) - 1) + 1);
        end
      else
        m = bnet.m_outputs(j);
        x = x(1:m)(:);
        for s = 1:n(j)
          C = bnet.cov{j}(:, :, s);
          c = 1 / (sqrt (abs (det (C)) * (2*pi)^m) + 1e-6);
          if (any (isnan (x)))
            lik(rows(s), t) = 1e-6 * c;
          else
            d = x - bnet.B{j}(s, :)';
            lik(rows(s), t) = exp (-0.5 * d' * (C \ d)) * c;
          end
        end
      end
      if (nargin > 2 && ! isnan (hidden(j, t)))
        lik(rows, t) = 0;
        lik(rows(fix (hidden(j, t) - 1) + 1), t) = 1;
      end
    end
  end
  alpha = cell2mat (cellfun (@(p) p(:)', bnet.Pi(1:N), "UniformOutput", false))';
  ll = 0;
  for t = 1:L
    if (t > 1)
      alpha = influence' * alpha;
    end
    alpha = alpha .* lik(:, t);
    for j = 1:N
      total = sum (alpha(chain (j)));
      ll += log (total);
      alpha(chain (j)) /= total;
    end
  end
end
