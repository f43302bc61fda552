function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;
function Ack(m, n: Integer): Integer;
begin
  if m = 0 then Result := n + 1
  else if n = 0 then Result := Ack(m - 1, 1)
  else Result := Ack(m - 1, Ack(m, n - 1));
end;
function IsOdd(n: Integer): Boolean; forward;
function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1); end;
function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - 1); end;
function Power(b, e: Integer): Integer; begin if e = 0 then Power := 1 else Power := b * Power(b, e - 1); end;
begin
  PSWrite(IntToStr(Fact(20)) + ' ' + IntToStr(Ack(2, 3)));
  if IsOdd(7) and not IsOdd(10) then PSWrite(' odd/even');
  PSWrite(' ' + IntToStr(Power(2, 10)));
end.
