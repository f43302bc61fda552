var g: Integer; arr: array of Integer;
procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;
procedure NoEffect(a: Integer; const s: string); begin a := a + 1; PSWrite(s); end;
procedure Fill(var x: array of Integer; n: Integer); var i: Integer; begin SetLength(x, n); for i := 0 to n - 1 do x[i] := i; end;
function Sum(const x: array of Integer): Integer; var i: Integer; begin Result := 0; for i := 0 to High(x) do Result := Result + x[i]; end;
procedure Bump; begin Inc(g); end;
var a, b: Integer;
begin
  a := 1; b := 2; Swap(a, b); PSWrite(IntToStr(a) + IntToStr(b) + ';');
  NoEffect(a, 'x'); PSWrite(IntToStr(a) + ';');
  Fill(arr, 4); PSWrite(IntToStr(Sum(arr)) + ';');
  Swap(arr[0], arr[3]); PSWrite(IntToStr(arr[0]) + ';');
  g := 1; Bump; Bump(); PSWrite(IntToStr(g));
end.
