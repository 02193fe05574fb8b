function [engine, ev, hidden] = tf_fixture ()
  % Two coupled chains with n_i != n_j, so any transposition shows: chain 1
  % discrete (2 states, 3 symbols), chain 2 continuous (3 states, 2-d
  % output); six steps with a missing value in each chain.
  bnet.nchains = 2;
  bnet.n_states = [2 3];
  bnet.m_outputs = [3 2];
  bnet.o_type = 'dc';
  bnet.Pi = {[0.6 0.4], [0.2 0.3 0.5]};
  bnet.B = {[0.5 0.3 0.2; 0.1 0.2 0.7], [0 0; 1 -1; 2 1]};
  bnet.cov = {[], cat(3, [1 0.2; 0.2 0.5], [0.8 0; 0 0.8], [0.6 -0.1; -0.1 0.9])};
  bnet.A = {[0.7 0.3; 0.4 0.6],             [0.5 0.3 0.2; 0.1 0.1 0.8]; ...
            [0.9 0.1; 0.2 0.8; 0.5 0.5],    [0.6 0.3 0.1; 0.2 0.5 0.3; 0.3 0.3 0.4]};
  bnet.T = [0.7 0.4; 0.3 0.6];
  engine.bnet = bnet;
  ev = {1,          3,           2,          NaN,        3,          1; ...
        [0.1; -0.2], [1.2 -0.8], [NaN 0.5], [2.1 0.9], [0.2 0.1], [1.1 -1.2]};
  hidden = NaN (2, 6);
  hidden(1, 2) = 2;
  hidden(2, 5) = 1;
end
