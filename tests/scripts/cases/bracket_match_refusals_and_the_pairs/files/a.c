(a] b
if (p < q && q > r) { r[1] = s[2]; }
{
}
