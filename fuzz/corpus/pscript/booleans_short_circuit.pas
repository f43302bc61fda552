var b: Boolean;
function T(s: string): Boolean; begin PSWrite(s); Result := True; end;
function F(s: string): Boolean; begin PSWrite(s); Result := False; end;
begin
  if F('a') and T('x') then PSWrite('never');
  if T('b') or F('y') then PSWrite('!');
  if T('c') and F('d') then PSWrite('never') else PSWrite('?');
  b := (3 > 2) xor F('e');
  if b and (b = True) and (True > False) then PSWrite('t');
  b := not b;
  if not b then PSWrite('u');
end.
