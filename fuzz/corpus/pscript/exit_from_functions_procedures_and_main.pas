function Sign(x: Integer): Integer;
begin
  Result := 0;
  if x > 0 then Exit(1);
  if x < 0 then begin Result := -1; Exit; end;
end;
procedure P;
begin PSWrite('a'); Exit; PSWrite('b'); end;
begin
  PSWrite(IntToStr(Sign(5)) + IntToStr(Sign(-5)) + IntToStr(Sign(0)));
  P;
  Exit;
  PSWrite('never');
end.
