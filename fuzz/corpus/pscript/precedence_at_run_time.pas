function V(x: Integer): Integer; begin Result := x; end;
function B(x: Boolean): Boolean; begin Result := x; end;
begin
  PSWriteln(IntToStr(V(2) + V(3) * V(4)) + ' ' + IntToStr((V(2) + V(3)) * V(4)) + ' ' + IntToStr(-V(2) * V(3)) + ' ' +
            IntToStr(V(10) - V(4) - V(3)));
  PSWriteln(IntToStr(V(7) div V(2) * V(2)) + ' ' + IntToStr(V(7) mod V(3)) + ' ' + IntToStr(-V(7) div V(2)) + ' ' +
            IntToStr(-V(7) mod V(2)));
  PSWriteln(IntToStr(V(1) shl V(4) + V(1)) + ' ' + IntToStr(V(256) shr V(2) shr V(1)) + ' ' +
            IntToStr(V(6) and V(3) or V(8)) + ' ' + IntToStr(V(6) xor V(3)));
  if not B(False) and (V(1) + V(2) = V(3)) then PSWriteln('not binds first');
  if B(True) or B(False) and B(False) then PSWriteln('and before or');
end.
